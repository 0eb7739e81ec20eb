#include "window_anchor.h"

#include <cmath>

namespace tovi {

void WindowAnchor::movedToWindow(std::shared_ptr<AnchorWindow> window) {
  watching_.clear();
  window_ = std::move(window);
  if (!window_) return;  // the top edge keeps its last value
  top_ = window_->frame().maxY();
  // The handlers hold the anchor weakly and do nothing once it is gone.
  std::weak_ptr<WindowAnchor> weak = weak_from_this();
  watching_.push_back(window_->observe(AnchorWindow::Event::becameKey, [weak] {
    if (auto anchor = weak.lock()) anchor->becameKey();
  }));
  watching_.push_back(window_->observe(AnchorWindow::Event::resized, [weak] {
    if (auto anchor = weak.lock()) anchor->resized();
  }));
}

void WindowAnchor::becameKey() {
  if (window_) {
    top_ = window_->frame().maxY();
  } else {
    top_.reset();
  }
}

void WindowAnchor::resized() {
  if (!window_ || !top_) return;
  auto frame = window_->frame();
  if (std::abs(frame.maxY() - *top_) > 0.5) window_->setFrameOrigin(frame.x, *top_ - frame.height);
}

}  // namespace tovi
