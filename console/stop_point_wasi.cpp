// The stop point of the build that the page compiles itself (wasm32-wasip1):
// a function of the page's, which the page calls from every loop of a
// program before it runs it, so that Stop can end a program in a loop in
// every browser; it returns 1 once the program is stopped, and the loop then
// traps (see web/src/run/stop_points.js). Nothing here calls it; the export
// keeps it, and so the import, in every program linked with this.

extern "C" __attribute__((import_module("page"), import_name("stopPoint"))) int
pageStopPoint();

extern "C" __attribute__((export_name("keepStopPoint"))) int keepStopPoint() {
  return pageStopPoint();
}
