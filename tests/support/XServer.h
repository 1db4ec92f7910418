#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// A private X server (Xvfb) for the tests that need real pointer and keyboard
// events, sent with xdotool. The server is started with its display number
// chosen by itself, keeps its state when its last client leaves (a key held by
// one xdotool run is still held for the next), and has key repeat off, so
// that a held key reaches a window only as the desktop's state, never as
// repeated presses. Tests skip where Xvfb is not installed, and fail where it
// is but does not come up; Xvfb and xdotool come with scripts/install-deps.sh.
class XServer {
public:
    // How long the server may take to come up, or xdotool to finish, before
    // it counts as hung: generous, for sanitizer builds on a loaded machine.
    static constexpr int HungSeconds = 60;

    XServer(int width, int height)
    {
        int ends[2];
        if (pipe(ends) != 0)
            return;
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const std::string fd = std::to_string(ends[1]);
        pid = fork();
        if (pid == 0) {
            close(ends[0]);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
            }
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   "-noreset", "-r", static_cast<char*>(nullptr));
            _exit(NotInstalled);
        }
        close(ends[1]);
        if (pid < 0) {
            close(ends[0]);
            return;
        }
        // The server writes its display number once it accepts connections.
        std::string number;
        bool ended = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(HungSeconds);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd wait{ends[0], POLLIN, 0};
            if (left <= 0 || poll(&wait, 1, int(left)) <= 0)
                break;
            char c = 0;
            const ssize_t got = read(ends[0], &c, 1);
            ended = got == 0;
            if (got != 1 || c == '\n')
                break;
            number += c;
        }
        close(ends[0]);
        if (!number.empty()) {
            display = ":" + number;
            return;
        }
        // Its end of the pipe closed without a number: it has ended.
        int status = 0;
        if (ended && waitpid(pid, &status, 0) == pid) {
            pid = -1;
            installed = !(WIFEXITED(status) && WEXITSTATUS(status) == NotInstalled);
        }
    }
    ~XServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool Started() const { return !display.empty(); }
    // False when there is no Xvfb to start.
    bool Installed() const { return installed; }
    // ":" and the display number.
    const std::string& Display() const { return display; }

    // What a program needs in its environment to open its windows here, as
    // "NAME=value" entries.
    std::vector<std::string> Environment() const { return {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11"}; }

    // Runs xdotool with the words (read by the shell as written); its output,
    // or false when it failed. Ending with "getmouselocation" makes xdotool
    // wait for the server's answer, so that everything it sent before has
    // been handled when it returns.
    bool XDoTool(const std::string& words, std::string* output = nullptr) const
    {
        const std::string command = "DISPLAY=" + display + " timeout " + std::to_string(HungSeconds) + " xdotool " +
                                    words + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return false;
        std::string text;
        for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe))
            text += char(c);
        const int status = pclose(pipe);
        if (output != nullptr)
            *output = text;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    // The exit status of the child that finds no Xvfb to run.
    static constexpr int NotInstalled = 127;

    pid_t pid = -1;
    bool installed = true;
    std::string display;
};
