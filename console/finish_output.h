#ifndef FINISH_OUTPUT_H
#define FINISH_OUTPUT_H

// The exit status of a demo, decided by whether its report really reached
// standard output.
//
// Output is buffered, so a full disk or a closed standard output shows only
// when the buffer is written. Each demo's main ends with
// `return finishOutput("car_demo");`: it flushes standard output and, if the
// stream has failed at any point, writes "car_demo: write error on standard
// output" to standard error and returns 1. A report that was written in full
// returns 0 with nothing on standard error.
int finishOutput(const char *program);

#endif
