// Where the plot's labels go: each in the first of its candidate places
// that overlaps no other label, no reading and no line it is kept off, and
// lies wholly inside its frame. Everything is in page pixels.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zel::tools {

struct PagePoint {
  double x;
  double y;
};

struct Box {
  double left;
  double top;
  double right;
  double bottom;
  bool overlaps(const Box& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
  bool inside(const Box& o) const { return left >= o.left && right <= o.right && top >= o.top && bottom <= o.bottom; }
};

struct Segment {
  PagePoint a;
  PagePoint b;
};

// Whether the segment passes through the box.
bool crosses(const Segment& s, const Box& b);

class Labels {
 public:
  explicit Labels(const Box& area) : area_(area) {}

  // The segments between neighbouring points (and from the last back to
  // the first when closed).
  void keepOff(const std::vector<PagePoint>& line, bool closed);
  void keepOff(const Box& box) { taken_.push_back(box); }
  // The readings drawn at these points.
  void keepOffReadings(const std::vector<PagePoint>& points);

  // The box of `text` in `fontSize` centred at `centre`, as the SVG draws
  // it with text-anchor middle and its baseline at baselineOf.
  static Box boxOf(const std::string& text, double fontSize, const PagePoint& centre);
  static double baselineOf(const PagePoint& centre, double fontSize);

  // The first of the centres where the label is free, taken; nothing when
  // none is. With overReadings the label may cover readings (for a label
  // drawn over them).
  std::optional<PagePoint> place(const std::string& text, double fontSize, const std::vector<PagePoint>& centres,
                                 bool overReadings = false);

 private:
  bool free(const Box& box, bool overReadings) const;

  Box area_;
  std::vector<Box> taken_;
  std::vector<Box> readings_;
  std::vector<Segment> lines_;
};

// Candidate centres for a label of a point at `at`: first along (nx, ny),
// then the other way and across, each a little further out, so that the box
// of half width halfWidth clears the point.
std::vector<PagePoint> centresAround(const PagePoint& at, double nx, double ny, double halfWidth, double fontSize);

}  // namespace zel::tools
