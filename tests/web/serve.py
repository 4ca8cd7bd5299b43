"""The browser tests' server of the built site on 127.0.0.1: Python's own
static server, which adds nothing to what is on disk; with --isolated the
same with the two headers that make a page cross-origin isolated, as the
site's service worker adds them where it runs; with --revalidate every
response says Cache-Control: no-cache, so the browser asks again before it
uses what it keeps.

    python3 serve.py [--port PORT] [--isolated] [--revalidate] DIR

It prints the port it listens on as "port N"."""

import argparse
import functools
import http.server

ISOLATION = {
    "Cross-Origin-Opener-Policy": "same-origin",
    "Cross-Origin-Embedder-Policy": "require-corp",
}


class Handler(http.server.SimpleHTTPRequestHandler):
    isolated = False
    revalidate = False

    def end_headers(self):
        if self.isolated:
            for name, value in ISOLATION.items():
                self.send_header(name, value)
        if self.revalidate:
            self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--isolated", action="store_true")
    parser.add_argument("--revalidate", action="store_true")
    parser.add_argument("directory")
    arguments = parser.parse_args()
    handler = type(
        "SiteHandler",
        (Handler,),
        {"isolated": arguments.isolated, "revalidate": arguments.revalidate},
    )
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", arguments.port),
        functools.partial(handler, directory=arguments.directory),
    )
    print(f"port {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
