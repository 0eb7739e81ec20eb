#pragma once
// Keeps the menu panel's top edge in place when its content grows or shrinks: the anchor records
// the window's top edge when it enters the window and each time the window becomes key, and after
// a resize that moved the top edge by more than half a point it moves the window back, keeping
// its size and left edge.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovi {

// A window frame in screen coordinates (origin at the bottom left, y upwards), in points.
struct WindowFrame {
  double x = 0, y = 0, width = 0, height = 0;
  double maxY() const { return y + height; }
  bool operator==(const WindowFrame&) const = default;
};

// Keeps a window observer registered; destroying it takes the observer away.
class WindowObservation {
 public:
  virtual ~WindowObservation() = default;
};

// The window the anchor sits in, as far as the anchor needs it.
class AnchorWindow {
 public:
  enum class Event { becameKey, resized };
  virtual ~AnchorWindow() = default;
  virtual WindowFrame frame() const = 0;
  virtual void setFrameOrigin(double x, double y) = 0;
  // Calls `handler` on the main executor after each such event of this window.
  virtual std::unique_ptr<WindowObservation> observe(Event event, std::function<void()> handler) = 0;
};

class WindowAnchor : public std::enable_shared_from_this<WindowAnchor> {
 public:
  static std::shared_ptr<WindowAnchor> make() { return std::shared_ptr<WindowAnchor>(new WindowAnchor()); }

  // The anchor was put into `window`, or taken out of every window (nullptr).
  void movedToWindow(std::shared_ptr<AnchorWindow> window);

  // The top edge held; none until the anchor is first in a window.
  std::optional<double> top() const { return top_; }

 private:
  WindowAnchor() = default;
  void becameKey();
  void resized();

  std::optional<double> top_;
  std::shared_ptr<AnchorWindow> window_;
  std::vector<std::unique_ptr<WindowObservation>> watching_;
};

}  // namespace tovi
