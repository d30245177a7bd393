// Hooks that let tests stand in for the user and for the process: answer
// message boxes, drive a modal dialog once it is up, catch a process exit.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace plat {

class CDialog;

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    unsigned type = 0;
};

// Answers message boxes instead of showing them; return the button id.
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
void SetMessageBoxHook(MessageBoxHook hook);   // empty: show for real

// Called inside the modal loop of every dialog run with DoModal, once it is
// shown; the test presses buttons, types text and so on.
using ModalHook = std::function<void(CDialog&)>;
void SetModalHook(ModalHook hook);
const ModalHook& GetModalHook();

// Ends the process. Tests install a hook that records the status; the
// hook's thrown ProcessExit unwinds to the test.
struct ProcessExit : std::runtime_error {
    explicit ProcessExit(int s) : std::runtime_error("process exit"), status(s) {}
    int status;
};
using ExitHook = std::function<void(int status)>;
void SetExitHook(ExitHook hook);
[[noreturn]] void ExitProcess(int status);

// Shows a message box with the program's caption; returns the button id.
int MessageBox(const std::string& text, unsigned type = 0, const std::string& caption = "Moravel");

} // namespace plat
