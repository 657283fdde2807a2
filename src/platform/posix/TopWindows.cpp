/*
 * Lists top-level X11 windows through xcb: GetTempFolder-free and stateless, EnumTopLevelWindows
 * connects via DISPLAY, picks the preferred screen's root, takes the window manager's
 * _NET_CLIENT_LIST or else the root's children, and reads each window's WM_CLASS class. Every xcb
 * reply is owned by a TReply, which releases it with free because xcb allocates replies with
 * malloc. The connection is closed before the list is returned, and any failure gives a shorter or
 * empty list rather than an error.
 */
#include "platform/TopWindows.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace revu::platform {

namespace {

struct TFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFree>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    const TReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<xcb_window_t> ClientWindows(xcb_connection_t* c, xcb_window_t root)
{
    // A window manager lists the application windows; without one they are
    // the root's children.
    if (const xcb_atom_t list = Atom(c, "_NET_CLIENT_LIST"); list != XCB_ATOM_NONE) {
        const TReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, list, XCB_ATOM_WINDOW, 0, 65536), nullptr));
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) > 0) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
            // The value length counts bytes, so dividing by 4 gives the number of 32-bit window
            // ids.
            return {ids, ids + xcb_get_property_value_length(reply.get()) / 4};
        }
    }
    const TReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return {children, children + xcb_query_tree_children_length(tree.get())};
}

std::string ClassOf(xcb_connection_t* c, xcb_window_t window)
{
    const TReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr));
    if (!reply)
        return {};
    const auto* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const std::string both(text, static_cast<size_t>(xcb_get_property_value_length(reply.get())));
    // "instance\0class\0": the class is the second string.
    const auto split = both.find('\0');
    // Without a NUL there is no class part and the result is empty; a class not followed by a NUL
    // is kept whole.
    std::string cls = split == std::string::npos ? std::string() : both.substr(split + 1);
    if (const auto end = cls.find('\0'); end != std::string::npos)
        cls.resize(end);
    // Cut to 100 characters, the limit TTopWindow promises.
    return cls.substr(0, 100);
}

} // namespace

std::vector<TTopWindow> EnumTopLevelWindows()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return {};
    int screenNumber = 0;
    // xcb_connect with nullptr reads DISPLAY and puts the preferred screen's number into
    // screenNumber.
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    std::vector<TTopWindow> windows;
    if (xcb_connection_has_error(c) == 0) {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (screens.rem > 0) {
            for (const xcb_window_t window : ClientWindows(c, screens.data->root))
                windows.push_back({window, ClassOf(c, window)});
        }
    }
    // Disconnecting even a connection in error is needed, since xcb_connect returns a connection
    // object that must be released either way.
    xcb_disconnect(c);
    return windows;
}

} // namespace revu::platform
