#include "window_anchor.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace tovi {
namespace {

// A panel whose frame the test sets and whose notifications the test sends.
class FakeWindow final : public AnchorWindow {
 public:
  WindowFrame frameNow;
  int moves = 0;
  std::map<Event, std::shared_ptr<std::function<void()>>> handlers;

  WindowFrame frame() const override { return frameNow; }
  void setFrameOrigin(double x, double y) override {
    frameNow.x = x;
    frameNow.y = y;
    ++moves;
  }
  std::unique_ptr<WindowObservation> observe(Event event, std::function<void()> handler) override {
    auto shared = std::make_shared<std::function<void()>>(std::move(handler));
    handlers[event] = shared;
    struct Token final : WindowObservation {
      std::weak_ptr<std::function<void()>> handler;
      FakeWindow* window;
      Event event;
      ~Token() override {
        if (auto h = handler.lock(); h && window->handlers[event] == h) window->handlers.erase(event);
      }
    };
    auto token = std::make_unique<Token>();
    token->handler = shared;
    token->window = this;
    token->event = event;
    return token;
  }
  void send(Event event) {
    if (auto it = handlers.find(event); it != handlers.end()) (*it->second)();
  }
  // The content changed height: the window grows or shrinks from its origin, moving its top.
  void resize(double height) {
    frameNow.height = height;
    send(Event::resized);
  }
};

TEST(WindowAnchorTest, KeepsTheTopEdgeAcrossResizes) {
  auto window = std::make_shared<FakeWindow>();
  window->frameNow = {100, 500, 300, 200};
  auto anchor = WindowAnchor::make();
  EXPECT_FALSE(anchor->top());
  anchor->movedToWindow(window);
  EXPECT_EQ(anchor->top(), 700);

  window->resize(250);  // top would be 750
  EXPECT_EQ(window->frameNow, (WindowFrame{100, 450, 300, 250}));

  // Within half a point the window stays where it is.
  window->frameNow = {100, 450.5, 300, 249.9};  // top 700.4
  window->send(AnchorWindow::Event::resized);
  EXPECT_EQ(window->moves, 1);
  window->frameNow = {100, 450, 300, 250.6};  // top 700.6
  window->send(AnchorWindow::Event::resized);
  EXPECT_EQ(window->frameNow, (WindowFrame{100, 449.4, 300, 250.6}));
  EXPECT_EQ(window->moves, 2);
}

TEST(WindowAnchorTest, BecomingKeyAdoptsTheTopAndLeavingStopsWatching) {
  auto window = std::make_shared<FakeWindow>();
  window->frameNow = {0, 100, 300, 200};
  auto anchor = WindowAnchor::make();
  anchor->movedToWindow(window);
  window->frameNow = {0, 400, 300, 200};  // the panel opened elsewhere
  window->send(AnchorWindow::Event::becameKey);
  EXPECT_EQ(anchor->top(), 600);

  anchor->movedToWindow(nullptr);
  EXPECT_TRUE(window->handlers.empty());
  EXPECT_EQ(anchor->top(), 600);  // kept

  // A handler that outlives its anchor does nothing.
  anchor->movedToWindow(window);
  auto handler = window->handlers[AnchorWindow::Event::resized];
  anchor.reset();
  window->frameNow.height = 50;
  (*handler)();
  EXPECT_EQ(window->moves, 0);
}

}  // namespace
}  // namespace tovi
