// Emscripten library: the demos' standard output and standard error go to the
// page whole, write by write, as the program makes them (after its stdio
// buffers), instead of through Emscripten's line-buffered console. The page
// keeps the bytes and shows them in its terminal.
mergeInto(LibraryManager.library, {
  fd_write: function (fd, iov, iovcnt, pnum) {
    var written = 0;
    for (var i = 0; i < iovcnt; i++) {
      var start = HEAPU32[iov >> 2];
      var length = HEAPU32[(iov + 4) >> 2];
      iov += 8;
      Module.demoTerminal.write(fd, HEAPU8.slice(start, start + length));
      written += length;
    }
    HEAPU32[pnum >> 2] = written;
    return 0;
  },
});
