// The SSH connection dialogs: host key questions and secrets.
// ctest-lock: desktop
#include <winsock.h>
#include <windows.h>
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "comm/ssh.h"
#include "comm/ssh_prompts.h"
#include "dialog_driver.h"
#include "res/resource.h"
#include "testutil.h"

namespace {

// Wraps an action as a dialog step that runs it and always returns true.
DialogStep Do(std::function<void()> action)
{
    return [action]() {
        action();
        return true;
    };
}

// Each test fills in prompt, runs the dialog through a script and then checks what RunSshPrompt
// left in prompt.result and in answer. The answer buffer is prefilled with 'x' and has no
// terminator, so a passing string check proves the code wrote a terminated answer itself.
struct SshPrompts : testing::Test {
    HWND owner = NULL;
    std::string failure;
    char answer[64];
    SshPrompt prompt;

    void SetUp() override
    {
        owner = CreateHiddenWindow(NULL);
        memset(&prompt, 0, sizeof prompt);
        memset(answer, 'x', sizeof answer);
        prompt.host = "shell.example";
        prompt.port = 2222;
        prompt.keyType = "ssh-ed25519";
        prompt.fingerprint = "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU";
        prompt.answer = answer;
        prompt.answerSize = sizeof answer;
    }
    void TearDown() override { DestroyWindow(owner); }

    // The steps act on the dialog while RunSshPrompt is still inside it, so the script must be
    // started before the call; FinishDialogScript then reports any step that did not run or
    // failed.
    void Run(const std::vector<DialogStep> &steps)
    {
        StartDialogScript(steps);
        RunSshPrompt(owner, &prompt);
        EXPECT_TRUE(FinishDialogScript(&failure)) << failure;
    }
};

TEST_F(SshPrompts, NewHostKeyShowsTheKeyAndTakesTheChoice)
{
    // Each button of the new-key dialog maps to one answer: OK keeps the key, IDC_SSH_ONCE accepts
    // it for this connection only, and Cancel refuses it.
    struct Case {
        int button;
        DWORD result;
    } cases[] = { { IDOK, SSH_ANSWER_OK }, { IDC_SSH_ONCE, SSH_ANSWER_ONCE }, { IDCANCEL, SSH_ANSWER_CANCEL } };
    for (const Case &c : cases) {
        prompt.kind = SSH_ASK_NEW_KEY;
        // 99 matches none of the answers, so a dialog that closed without setting result fails the
        // check.
        prompt.result = 99;
        HWND dlg = NULL;
        std::string where, type, fingerprint;
        bool cancelHasFocus = false;
        Run({ WaitDialog("SSH host key", &dlg), Do([&] {
                  where = ItemText(dlg, IDC_SSH_KEYHOST);
                  type = ItemText(dlg, IDC_SSH_KEYTYPE);
                  fingerprint = ItemText(dlg, IDC_SSH_FINGERPRINT);
                  // Cancel must hold the initial focus, so Enter on its own refuses an unknown
                  // key.
                  cancelHasFocus = DialogFocus(dlg) == GetDlgItem(dlg, IDCANCEL);
                  Click(dlg, c.button);
              }) });
        EXPECT_EQ(prompt.result, c.result) << c.button;
        EXPECT_EQ(where, "The host shell.example:2222 is not known yet. It shows this key:");
        EXPECT_EQ(type, "ssh-ed25519");
        EXPECT_EQ(fingerprint, prompt.fingerprint);
        EXPECT_TRUE(cancelHasFocus);
    }
}

// A changed key only gets a warning box: even when that box is answered with OK, the result stays
// SSH_ANSWER_CANCEL, so this prompt cannot accept the new key.
TEST_F(SshPrompts, ChangedKeyWarnsWithBothFingerprints)
{
    prompt.kind = SSH_ASK_KEY_CHANGED;
    prompt.storedFingerprint = "SHA256:oldoldoldoldoldoldoldoldoldoldoldoldoldold0";
    std::string text;
    Run({ AnswerMessageBox("Warning", &text, IDOK) });
    EXPECT_EQ(prompt.result, (DWORD)SSH_ANSWER_CANCEL);
    EXPECT_NE(text.find("WARNING: the host key of shell.example:2222 has changed!"), std::string::npos) << text;
    EXPECT_NE(text.find("Stored key: SHA256:oldoldold"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("Offered key: ssh-ed25519 ") + prompt.fingerprint), std::string::npos) << text;
}

TEST_F(SshPrompts, SecretsAreHiddenUnlessTheHostAllowsEcho)
{
    // The title names the account or the key file in the prompt line. A keyboard-interactive
    // question shows the host's own text instead and is hidden unless the host allows echo, while
    // passwords and passphrases are always hidden.
    struct Case {
        DWORD kind;
        const char *title, *text;
        BOOL echo;
        const char *shownPrompt;
        bool hidden;
    } cases[] = {
        { SSH_ASK_PASSWORD, "bob@shell.example", NULL, FALSE, "Password of bob@shell.example:", true },
        { SSH_ASK_PASSPHRASE, "C:\\keys\\id_rsa", NULL, FALSE, "Passphrase of the key C:\\keys\\id_rsa:", true },
        { SSH_ASK_KBDINT, "", "Code secret\xc2\xa0:", FALSE, "Code secret\xa0:", true },
        { SSH_ASK_KBDINT, "", "Token: ", TRUE, "Token: ", false },
    };
    for (const Case &c : cases) {
        prompt.kind = c.kind;
        prompt.title = c.title;
        prompt.text = c.text;
        prompt.echo = c.echo;
        HWND dlg = NULL;
        std::string shown;
        bool hidden = false;
        Run({ WaitDialog("SSH log-in", &dlg), Do([&] {
                  shown = ItemText(dlg, IDC_SSH_PROMPT);
                  hidden = SendDlgItemMessageA(dlg, IDC_SSH_ANSWER, EM_GETPASSWORDCHAR, 0, 0) != 0;
                  // Typed as wide text so the test can check the conversion: the non-ASCII letter
                  // comes back as two bytes in answer.
                  SetDlgItemTextW(dlg, IDC_SSH_ANSWER, L"p\u00e4ss");
                  Click(dlg, IDOK);
              }) });
        EXPECT_EQ(prompt.result, (DWORD)SSH_ANSWER_OK) << c.shownPrompt;
        EXPECT_EQ(shown, c.shownPrompt);
        EXPECT_EQ(hidden, c.hidden) << c.shownPrompt;
        EXPECT_STREQ(answer, "p\xc3\xa4ss");   // UTF-8, as SSH wants it
    }
}

TEST_F(SshPrompts, KeyboardQuestionsShowTheHostsNameAndInstructionBoth)
{
    // The dialog joins the title and the instruction with CRLF when both are set, and shows the
    // other one alone when one of them is empty.
    struct Case {
        const char *title, *instruction, *shown;
    } cases[] = {
        { "Two-step log-in", "Type the code from your phone.", "Two-step log-in\r\nType the code from your phone." },
        { "Two-step log-in", "", "Two-step log-in" },
        { "", "Type the code.", "Type the code." },
    };
    for (const Case &c : cases) {
        prompt.kind = SSH_ASK_KBDINT;
        prompt.title = c.title;
        prompt.instruction = c.instruction;
        prompt.text = "Code: ";
        HWND dlg = NULL;
        std::string shown;
        Run({ WaitDialog("SSH log-in", &dlg), Do([&] {
                  shown = ItemText(dlg, IDC_SSH_INSTRUCTION);
                  Click(dlg, IDCANCEL);
              }) });
        EXPECT_EQ(shown, c.shown);
    }
}

// Text typed before Cancel must not reach the caller: the result is cancel and answer is an empty
// string, not the 'x' fill and not the typed text.
TEST_F(SshPrompts, CancelledSecretLeavesNoAnswer)
{
    prompt.kind = SSH_ASK_PASSWORD;
    prompt.title = "bob@shell.example";
    HWND dlg = NULL;
    Run({ WaitDialog("SSH log-in", &dlg), Do([&] {
              SetItemText(dlg, IDC_SSH_ANSWER, "typed");
              Click(dlg, IDCANCEL);
          }) });
    EXPECT_EQ(prompt.result, (DWORD)SSH_ANSWER_CANCEL);
    EXPECT_STREQ(answer, "");
}

TEST(SshFailureText, EachOutcomeHasItsMessage)
{
    // Socket errors and SSH errors both map to string resources. A missing host and "no data" both
    // give host-not-found, a reset connection falls back to the general SSH failure, and a
    // cancelled log-in gives 0, meaning no message.
    struct Case {
        DWORD error;
        UINT text;
    } cases[] = {
        { WSAHOST_NOT_FOUND, IDS_HOST_NOT_FOUND }, { WSANO_DATA, IDS_HOST_NOT_FOUND },
        { WSAECONNREFUSED, IDS_HOST_REFUSED },     { WSAETIMEDOUT, IDS_HOST_UNREACHABLE },
        { SSH_ERROR_AUTH, IDS_SSH_AUTH_FAILED },   { SSH_ERROR_PASSWORDS, IDS_SSH_PASSWORD_TRIES },
        { SSH_ERROR_KEY_FILE, IDS_SSH_KEY_FILE_BAD }, { SSH_ERROR_PROTOCOL, IDS_SSH_FAILED },
        { WSAECONNRESET, IDS_SSH_FAILED },         { SSH_ERROR_CANCELLED, 0 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(SshFailureTextId(c.error), c.text) << c.error;
}

} // namespace
