// SPDX-License-Identifier: Apache-2.0
// The dialog templates: ids, kinds, texts and positions in dialog units, in resource order.
#include "build_config.h"
#include "res/resources.h"
#include "res/resource_ids.h"

namespace {

// Describes four dialogs as constant tables: each has an array of controls, and dialog_templates
// joins that array to the dialog's id, title, font and size. dialog_resources hands the whole set
// out as a span, which program_resources passes on for the platform. A dialog procedure reaches a
// control by its id, so the id in a row must be the one the procedure uses, as about_procedure
// does with ID_RECEIVED_KB.
constexpr control_template connect_controls[] = {
    {-1, CONTROL_STATIC, u"Server IP Address: (Syntax : IP or IP:Port)", 5, 0, 139, 8, 0},
    {ID_CLEAR_HISTORY, CONTROL_PUSH_BUTTON, u"Clear IP Address List", 100, 84, 46, 25, BS_MULTILINE},
    {ID_SERVER, CONTROL_COMBO_BOX, u"", 5, 10, 139, 48, WS_VSCROLL},
    {ID_USER_NAME, CONTROL_EDIT, u"", 5, 35, 81, 14, ES_AUTOHSCROLL},
    {-1, CONTROL_STATIC, u"User name (optional):", 5, 25, 68, 8, 0},
    {ID_PASSWORD, CONTROL_EDIT, u"", 5, 65, 82, 14, ES_PASSWORD},
    {-1, CONTROL_STATIC, u"Password ,optional (gives limited security) :", 5, 55, 140, 8, 0},
    {ID_AUTO_CONNECT, CONTROL_CHECK_BOX, u"Auto connect", 7, 85, 59, 10, 0},
    {ID_AUTO_RECONNECT, CONTROL_CHECK_BOX, u"Auto reconnect", 7, 99, 65, 10, 0},
};

// Ids are unique only within one dialog: ID_BROWSE here and ID_CLEAR_HISTORY in the Connect dialog
// are both 1242, and 1249 and 1251 are shared in the same way. Code that handles a control must
// therefore know which dialog it belongs to.
constexpr control_template other_controls[] = {
    {ID_BROWSE, CONTROL_PUSH_BUTTON, u"Browse", 100, 38, 30, 15, 0},
    {ID_PICTURE_PATH, CONTROL_EDIT, u"", 5, 19, 125, 14, ES_CENTER | ES_AUTOHSCROLL},
    {-1, CONTROL_STATIC, u"Startup background picture:", 4, 6, 100, 8, 0},
    {ID_SHOW_WAIT, CONTROL_CHECK_BOX, u"Show wait icon on double click", 5, 55, 120, 10, 0},
    {ID_SERVER_KEYBOARD, CONTROL_LIST_BOX, u"", 69, 85, 61, 34, WS_VSCROLL | LBS_NOTIFY},
    {-1, CONTROL_STATIC, u"Server keyboard:", 5, 85, 60, 8, 0},
    {ID_MOUSE_MOVE, CONTROL_CHECK_BOX, u"Send mouse move events", 5, 70, 116, 10, 0},
};

constexpr control_template zoom_controls[] = {
    {ID_ZOOM_BAR, CONTROL_SCROLL_BAR, u"", 7, 7, 70, 11, 0},
    {ID_ZOOM_VALUE, CONTROL_STATIC, u"", 81, 8, 16, 8, 0},
    {ID_FIT_ASPECT, CONTROL_CHECK_BOX, u"Fit keeps aspect ratio", 7, 22, 90, 10, 0},
};

// The icon control names its icon resource by number, "#101".
constexpr control_template about_controls[] = {
    {-1, CONTROL_ICON, u"#101", 5, 5, 20, 20, 0},
    {-1, CONTROL_STATIC, u"Orvin  Remote Client", 30, 5, 104, 8, SS_NOPREFIX},
    {-1, CONTROL_STATIC, u"Version " ORVIN_VERSION, 30, 15, 70, 8, 0},
    {ID_KEY_LENGTH, CONTROL_STATIC, u"", 10, 60, 124, 8, SS_NOPREFIX},
    {ID_RECEIVED_KB, CONTROL_EDIT, u"", 85, 85, 40, 14, WS_DISABLED},
    {ID_SENT_KB, CONTROL_EDIT, u"", 85, 105, 40, 14, WS_DISABLED},
    {-1, CONTROL_STATIC, u"Received k. bytes:", 10, 85, 73, 8, 0},
    {-1, CONTROL_STATIC, u"Send k. bytes:", 10, 105, 48, 8, 0},
};

// std::size takes each count from the array itself, so adding a control row needs no change here.
// The dialog's size must still hold its controls: in the about dialog the lowest one starts at 105
// and is 14 high, ending at 119 of 121.
constexpr dialog_template dialog_templates[] = {
    {DIALOG_ABOUT, u"About Remote Client", u"Tahoma", 8, 144, 121, 1, about_controls,
     std::size(about_controls)},
    {DIALOG_CONNECT, u"Connect", u"MS Sans Serif", 8, 150, 114, 1, connect_controls,
     std::size(connect_controls)},
    {DIALOG_ZOOM, u"Select zoom factor", u"System", 8, 102, 38, 0, zoom_controls,
     std::size(zoom_controls)},
    {DIALOG_OTHER, u"Other", u"MS Sans Serif", 8, 132, 126, 0, other_controls,
     std::size(other_controls)},
};

}  // namespace

// The span refers to static data, so it stays valid for the whole run.
std::span<const dialog_template> dialog_resources() { return dialog_templates; }
