#include "platform/AppKit/NSOffscreenWindowServer.h"

namespace {

class OffscreenBackend : public NSWindowBackend {
  public:
    void show() override {}
    void hide() override {}
    void setFrame(CGRect) override {}
    void present(cairo_surface_t*) override {}
    void raise() override {}
    void takeFocus() override {}
};

} // namespace

NSOffscreenWindowServer::NSOffscreenWindowServer(CGSize screen) : screen_(screen) {}

std::unique_ptr<NSWindowBackend> NSOffscreenWindowServer::createBackend(NSWindow&) {
    return std::make_unique<OffscreenBackend>();
}

bool NSOffscreenWindowServer::popUpMenu(NSWindow* parent, CGRect screen_rect,
                                        const std::vector<std::string>& items, int selected,
                                        MenuClosed closed) {
    if (!parent || items.empty())
        return false;
    last_items_ = items;
    last_rect_ = screen_rect;
    last_selected_ = selected;
    const int choice = next_choice_;
    next_choice_ = -1;
    if (closed)
        closed(choice);
    return true;
}
