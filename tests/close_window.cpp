// Closes an X window as a window manager's close button does: it sends the
// window the WM_DELETE_WINDOW message of the ICCCM's WM_PROTOCOLS, which the
// window must have said it takes (a window manager would kill its client
// otherwise).
//   close_window WINDOW-ID
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    xcb_atom_t atom = XCB_ATOM_NONE;
    const auto request = xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name);
    if (auto* reply = xcb_intern_atom_reply(connection, request, nullptr)) {
        atom = reply->atom;
        std::free(reply);
    }
    return atom;
}

// Whether the window's WM_PROTOCOLS name `protocol`.
bool takes(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t protocols, xcb_atom_t protocol)
{
    bool found = false;
    const auto request = xcb_get_property(connection, 0, window, protocols, XCB_ATOM_ATOM, 0, 64);
    if (auto* reply = xcb_get_property_reply(connection, request, nullptr)) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t)); ++i)
            found = found || atoms[i] == protocol;
        std::free(reply);
    }
    return found;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: close_window WINDOW-ID\n", stderr);
        return 2;
    }
    const auto window = xcb_window_t(std::stoul(argv[1], nullptr, 0));
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fputs("close_window: cannot connect to the X server\n", stderr);
        return 1;
    }
    const xcb_atom_t protocols = atomNamed(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atomNamed(connection, "WM_DELETE_WINDOW");
    if (!takes(connection, window, protocols, deleteWindow)) {
        std::fputs("close_window: the window does not take WM_DELETE_WINDOW\n", stderr);
        return 1;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = deleteWindow;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // Checked: the X server has taken the message once this returns.
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                             reinterpret_cast<const char*>(&message)));
    xcb_disconnect(connection);
    if (error) {
        std::fprintf(stderr, "close_window: the X server refused the message (error %d)\n", error->error_code);
        std::free(error);
        return 1;
    }
    return 0;
}
