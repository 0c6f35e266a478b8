#ifndef KORVAN_DIALOG_DRIVER_H
#define KORVAN_DIALOG_DRIVER_H
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

// Drives modal dialogs from the test thread: a thread timer runs the steps one
// after the other while the dialogs' own loops pump messages. A step returns
// false to be tried again on the next tick (waiting for a window to appear).
// Steps must never block: buttons are pressed with a posted BM_CLICK.
typedef std::function<bool()> DialogStep;

void StartDialogScript(const std::vector<DialogStep> &steps);
// Stops the script; true when every step ran. On a step that kept failing for
// several seconds, or a dialog left open that long after the last step, the
// script closes every dialog of the thread and *failure tells why.
bool FinishDialogScript(std::string *failure);

// A visible top-level dialog of this thread with this caption, or NULL.
HWND FindThreadDialog(const char *caption);
// A visible top-level dialog of this thread for which match is true, or NULL.
HWND FindThreadDialogWhere(const std::function<bool(HWND)> &match);
std::string WindowText(HWND window);
std::string ItemText(HWND dialog, int id);
// The text of a message box (its static text).
std::string MessageBoxText(HWND box);

// The control of the dialog that has (or, once the dialog is active again,
// will have) the keyboard focus. Other test programs on the same display may
// take the activation away, and the dialog then keeps its focus for later.
HWND DialogFocus(HWND dialog);

// Posts BM_CLICK to the dialog's control.
void Click(HWND dialog, int id);
void SetItemText(HWND dialog, int id, const char *text);
// Selects an item of a combo or list box and tells the dialog as a user's
// choice would (CBN_SELCHANGE / LBN_SELCHANGE).
void SelectComboItem(HWND dialog, int id, int index);
void SelectListItem(HWND dialog, int id, int index);

// Steps: wait for a dialog with this caption and keep its handle.
DialogStep WaitDialog(const char *caption, HWND *found);
// Wait for the dialog to be gone.
DialogStep WaitGone(HWND *dialog);
// Wait for a message box with this caption, keep its text, press button id.
DialogStep AnswerMessageBox(const char *caption, std::string *text, int button);
#endif
