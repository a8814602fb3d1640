#include "desktop.h"

#include "gui/dialogs.h"
#include "host.h"
#include "look.h"
#include "loop.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace gui {
namespace {

Desktop* currentDesktop = nullptr;

struct FrontPanel : Source {
    std::string text() const override { return Desktop::current().frontPanel(); }
};

/// Stands in for the television picture.
void paintBackdrop(const Canvas& canvas) {
    const auto [width, height] = getDesktop();
    for (int y = 0; y < height; ++y) {
        const auto channel = [&, height = height](int top, int bottom) { return top + (bottom - top) * y / height; };
        canvas.fill({0, y, width, 1}, channel(0x06, 0x14) << 16 | channel(0x0a, 0x3a) << 8 | channel(0x16, 0x58));
    }
}

} // namespace

Desktop::Desktop() {
    currentDesktop = this;
    screen["FrontPanel"] = std::make_shared<FrontPanel>();
    Loop::instance().afterHandler = [this] { settle(); };
    Loop::instance().onError = [this](const std::string& problem) {
        open<MessageBox>(problem, MessageBox::TYPE_ERROR).setTitle(_("Unexpected error"));
    };
}

Desktop::~Desktop() {
    Loop::instance().afterHandler = nullptr;
    Loop::instance().onError = nullptr;
    summary.reset();
    while (!stack.empty())
        stack.pop_back();
    currentDesktop = nullptr;
}

Desktop& Desktop::current() {
    if (!currentDesktop)
        throw std::logic_error("the GUI has no session");
    return *currentDesktop;
}

Screen& Desktop::push(const std::function<std::unique_ptr<Screen>()>& build, Reply reply) {
    // What the constructor itself opens belongs above the new screen.
    const auto place = std::ssize(stack);
    std::unique_ptr<Screen> built = build();
    applySkin(*built);
    Screen& added = *built;
    Entry& entry = **stack.insert(stack.begin() + place, std::make_unique<Entry>());
    entry.screen = std::move(built);
    entry.serial = ++opened;
    try {
        for (const Callback& hook : added.onLayoutFinish)
            hook();
    } catch (...) {
        added.close();
        throw;
    }
    entry.reply = std::move(reply);
    return added;
}

Desktop::Entry* Desktop::topEntry() const {
    const auto found =
        std::find_if(stack.rbegin(), stack.rend(), [](const auto& entry) { return !entry->screen->isClosed(); });
    return found == stack.rend() ? nullptr : found->get();
}

Screen* Desktop::top() const {
    const Entry* const entry = topEntry();
    return entry ? entry->screen.get() : nullptr;
}

void Desktop::settle() {
    while (!quitCode && (destroyClosed() || answerOpener() || showTop() || runHomeTask())) {
    }
}

bool Desktop::destroyClosed() {
    // A screen that still owes an answer keeps all beneath it alive: the answer may be for any of them.
    for (auto entry = stack.rbegin(); entry != stack.rend() && !(*entry)->reply; ++entry) {
        if ((*entry)->screen->isClosed()) {
            if ((*entry)->serial == inFront)
                summary.reset();
            const std::unique_ptr<Entry> leaving = std::move(*entry);
            stack.erase(std::next(entry).base());
            return true;
        }
    }
    return false;
}

bool Desktop::answerOpener() {
    const auto found = std::find_if(stack.rbegin(), stack.rend(),
                                    [](const auto& entry) { return entry->reply && entry->screen->isClosed(); });
    if (found == stack.rend())
        return false;
    const Callback answer = std::exchange((*found)->reply, {})(*(*found)->screen);
    if (found == stack.rbegin())
        destroyClosed();
    Loop::instance().guard(answer);
    return true;
}

bool Desktop::showTop() {
    Entry* const entry = topEntry();
    if (!entry || entry->serial == inFront)
        return false;
    inFront = entry->serial;
    summary.reset();
    // Coming back from the error box of its own show hook, a screen would only fail again.
    if (std::exchange(entry->showFailed, false))
        return true;
    entry->showFailed = !Loop::instance().guard([&, &shown = *entry->screen] {
        summary = shown.createSummary();
        for (const Callback& hook : shown.onShow)
            hook();
        for (const auto& [name, widget] : shown.widgets())
            widget->onShow();
    });
    return true;
}

bool Desktop::runHomeTask() {
    if (homeTasks.empty() || stack.size() != 1)
        return false;
    const Task task = std::move(homeTasks.front());
    homeTasks.pop_front();
    if (Loop::instance().guard(task.run) && !task.id.empty() && stack.size() > 1) {
        stack[1]->notification = task.id;
        stack[1]->screen->layout().overlay = true;
    }
    return true;
}

void Desktop::whenHome(Callback task, std::string id) {
    homeTasks.push_back({std::move(task), std::move(id)});
}

void Desktop::removeNotification(const std::string& id) {
    std::erase_if(homeTasks, [&](const Task& task) { return task.id == id; });
    for (const auto& entry : stack) {
        if (entry->notification == id)
            entry->screen->close();
    }
}

void Desktop::press(std::string_view key) {
    Loop::instance().dispatch([&] {
        const Screen* const front = top();
        if (!front)
            return;
        for (const ActionMap* map : front->layout().actionMaps) {
            if (const Callback handler = map->handlerFor(key))
                return handler();
        }
        for (const auto& [name, widget] : front->widgets()) {
            if (auto* list = dynamic_cast<MenuList*>(widget.get()); list && list->visible() && list->selectable())
                return list->handleKey(key);
        }
    });
}

bool Desktop::paint(const Canvas& canvas) const {
    std::vector<const Screen*> inSight;
    for (const auto& entry : stack) {
        if (entry->screen->isClosed())
            continue;
        if (!entry->screen->layout().overlay)
            inSight.clear();
        inSight.push_back(entry->screen.get());
    }
    paintBackdrop(canvas);
    bool moving = false;
    for (const Screen* shown : inSight) {
        if (paintScreen(canvas, *shown))
            moving = true;
    }
    return moving;
}

std::string Desktop::frontPanel() const {
    return summary ? summary->getTitle() : "";
}

void Notifications::AddNotificationWithID(std::string id, std::function<void(Session&)> open) {
    Desktop::current().whenHome([open = std::move(open)] { open(Desktop::current()); }, std::move(id));
}

void Notifications::RemovePopup(const std::string& id) {
    Desktop::current().removeNotification(id);
}

} // namespace gui
