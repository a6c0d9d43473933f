/*
 * Forks a program, gathers its two output streams through pipes and reaps it, all against one
 * deadline. run_child polls the pipes, with drain emptying whichever is ready, until both reach
 * their end, and then polls for the exit. Running out of time in either phase leads to the same
 * kill of the whole process group. A failed pipe or fork returns early with started still false.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace vantorelle {

namespace {

// Reads what is there; false once the pipe is at its end.
bool drain(int fd, std::string& into) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN means empty for now but still open, so the descriptor must be non-blocking; end
        // of file and other errors both give false.
        return n < 0 && errno == EAGAIN;
    }
}

}  // namespace

ChildRun run_child(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    ChildRun run;
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps these descriptors out of the program; the dup2 copies made in the child
    // do not carry the flag.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return run;
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return run;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Its own process group, so that a kill reaches anything it starts; and killed with the
        // test, should the test be killed first.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Had the parent died before prctl took effect, no signal would come; a changed parent pid
        // reveals that.
        if (::getppid() != parent) ::_exit(127);
        const int null_in = ::open("/dev/null", O_RDONLY);
        if (null_in >= 0) ::dup2(null_in, STDIN_FILENO);
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::dup2(err_pipe[1], STDERR_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (pid < 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return run;
    }
    run.started = true;
    run.pid = pid;
    ::setpgid(pid, pid);  // also from this side, so the group exists before any kill
    ::fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);

    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_pipes = 2;
    // Anything that inherited the pipes keeps them open, so this can last until the limit even
    // after the program itself has exited.
    while (open_pipes > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timed_out = true;
            break;
        }
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            if (!drain(fds[i].fd, i == 0 ? run.out : run.err)) {
                ::close(fds[i].fd);
                // poll ignores negative descriptors, and the final cleanup skips them too.
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    // Its output may end before it exits: it still has until the deadline.
    int raw = 0;
    pid_t reaped = 0;
    while (!run.timed_out) {
        reaped = ::waitpid(pid, &raw, WNOHANG);
        if (reaped != 0 && !(reaped < 0 && errno == EINTR)) break;
        if (std::chrono::steady_clock::now() >= deadline)
            run.timed_out = true;
        else
            ::usleep(5000);
    }
    // The child is still unreaped here, so its pid, and with it the group id, cannot have been
    // reused.
    if (run.timed_out) {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0) ::close(p.fd);
    run.status = !run.timed_out && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

}  // namespace vantorelle
