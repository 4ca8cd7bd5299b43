// shapes_demo: shapes held inside one another by value, drawn, then measured
// through an array of shape pointers.

#include "edge.h"
#include "finish_output.h"
#include "shape.h"
#include "triangle.h"
#include "vertex.h"

#include <iostream>

int main() {
  vertex start("start", 0, 0, 0);
  std::cout << start.draw() << std::endl;
  vertex end("end", 1, 0, 0);
  std::cout << end.draw() << std::endl;
  edge line("edge", start, end);
  std::cout << line.draw();
  // The three vertex arguments are not used: a triangle takes its corners
  // from its edges.
  triangle tri("triangle", vertex("left v", 0, 0, 0),
               vertex("right v", 1, 0, 0), vertex("topv", 1, 1, 0),
               edge("base edge", vertex("base_start", 0, 0, 0),
                    vertex("base_end", 1, 0, 0)),
               edge("left edge", vertex("left_start", 0, 0, 0),
                    vertex("left_end", 1, 1, 0)),
               edge("right edge", vertex("right_start", 1, 1, 0),
                    vertex("right_end", 1, 0, 0)));
  std::cout << tri.draw();
  std::cout << "area of triangle: " << tri.area();

  // Virtual: volume, area and perimeter run the object's own class's version.
  shape *shapes[] = {&start, &end, &line, &tri};

  std::cout << "\n\nVOLUME OF ...........\n";
  for (shape *s : shapes)
    std::cout << s->getName() << ": " << s->volume() << std::endl;

  std::cout << "\n\nAREA OF ...........\n";
  for (shape *s : shapes)
    std::cout << s->getName() << ": " << s->area() << std::endl;

  std::cout << "\n\nPERIMETER OF ...........\n";
  for (shape *s : shapes)
    std::cout << s->getName() << ": " << s->perimeter() << std::endl;

  return finishOutput("shapes_demo");
}
