/*
 * Lets the editors of one user notify each other through datagram sockets kept in one folder. A
 * port checks that the folder is private, clears out dead sockets and binds its own;
 * OrnSendToAllHexViews walks the same folder and sends a number to each socket it finds. Drain
 * reads what has arrived and keeps only known numbers whose sender has our uid. Both sides meet
 * through Folder() and the socket suffix, so they must agree on these.
 */
#include "OrnMessagePort.h"

#include "Files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const char* SocketSuffix = ".sock";

bool HasSocketSuffix(const std::string& name)
{
    const std::size_t n = std::strlen(SocketSuffix);
    // The length must exceed n, so a name that is only the suffix is refused: a.sock passes, .sock
    // does not.
    return name.size() > n && name.compare(name.size() - n, n, SocketSuffix) == 0;
}

// A folder of our own that nobody else may enter.
bool IsPrivateFolder(const std::string& folder)
{
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a folder fails S_ISDIR. Mode 0700 passes
    // the mask; 0750 leaves 050 and fails.
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

bool MakeAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too: where sun_path holds 108 bytes, 107 characters are the
    // longest path accepted.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Closes descriptors that a datagram carried along: they are never used.
void CloseCarriedDescriptors(msghdr& msg)
{
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        // CMSG_LEN(0) is the header alone, so the rest is descriptors: 8 bytes of data mean two
        // ints of 4.
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            ::close(fd);
        }
    }
}

// Calls visit(path, address) for every socket in folder.
template <class F> void ForEachSocket(const std::string& folder, F&& visit)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!HasSocketSuffix(name))
            continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        sockaddr_un address{};
        if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && MakeAddress(path, address))
            visit(path, address);
    }
    ::closedir(dir);
}

// Removes the sockets of editors that are gone (killed, say): nobody is bound to them any
// more. A live editor's socket takes the connection and stays.
void RemoveStaleSockets(const std::string& folder)
{
    const int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return;
    ForEachSocket(folder, [&](const std::string& path, const sockaddr_un& address) {
        // One probe serves for every socket because connecting a datagram socket again just
        // changes its peer. Only ECONNREFUSED shows that nobody is bound; after other errors the
        // file stays.
        if (::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
            errno == ECONNREFUSED)
            ::unlink(path.c_str());
    });
    ::close(probe);
}

bool SentByUs(msghdr& msg)
{
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        // The kernel attaches this record because the constructor sets SO_PASSCRED; a datagram
        // without it falls through to false.
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
            c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred cred{};
            std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
            return cred.uid == ::geteuid();
        }
    }
    return false;
}

}  // namespace

std::string TOrnMessagePort::Folder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime && *runtime && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
        std::string folder = runtime;
        if (folder.back() != '/')
            folder += '/';
        return folder + "velmaro-hexview";
    }
    // The uid keeps users apart in a temporary folder they may share.
    return TempFolder() + "velmaro-hexview-" + std::to_string(::geteuid());
}

TOrnMessagePort::TOrnMessagePort()
{
    const std::string folder = Folder();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    if (!IsPrivateFolder(folder))
        return;
    RemoveStaleSockets(folder);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const int on = 1;
    // Set before bind, so that credentials are asked for before a datagram can arrive; without
    // them Drain would reject everything.
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        ::close(fd);
        return;
    }
    static unsigned serial = 0;
    // The pid and a per-process counter form names such as 1234-0.sock. A name already taken moves
    // on to the next serial; any other bind error gives up.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = folder + "/" + std::to_string(::getpid()) + "-" +
                                 std::to_string(serial++) + SocketSuffix;
        sockaddr_un address{};
        if (!MakeAddress(path, address))
            break;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            FHandle = fd;
            FSocketName = path;
            return;
        }
        if (errno != EADDRINUSE)
            break;
    }
    ::close(fd);
}

TOrnMessagePort::~TOrnMessagePort()
{
    if (FHandle < 0)
        return;
    ::close(FHandle);
    ::unlink(FSocketName.c_str());
}

std::vector<std::uint32_t> TOrnMessagePort::Drain()
{
    std::vector<std::uint32_t> messages;
    if (FHandle < 0)
        return messages;
    for (;;) {
        std::uint8_t data[8];
        iovec iov{data, sizeof data};
        // Room for the credentials and 16 descriptors; control data that does not fit sets
        // MSG_CTRUNC, and the datagram is dropped below.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(16 * sizeof(int))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // MSG_TRUNC makes n the datagram's real length, so one longer than the buffer cannot pass
        // for a short one.
        const ssize_t n = ::recvmsg(FHandle, &msg, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;  // EAGAIN: nothing more waiting
        }
        // Done before the checks, since a rejected datagram would otherwise leave its descriptors
        // open in this process.
        CloseCarriedDescriptors(msg);
        if (n != 4 || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || !SentByUs(msg))
            continue;
        // Shifts make the result independent of the host's byte order: the hex bytes 65 04 00 00
        // give 0x465.
        const std::uint32_t number = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 |
                                     std::uint32_t(data[2]) << 16 | std::uint32_t(data[3]) << 24;
        if (number == OrnMsgSearchTextChanged || number == OrnMsgFileOpenAnyInstance)
            messages.push_back(number);
    }
    return messages;
}

int OrnSendToAllHexViews(std::uint32_t message)
{
    const std::string folder = TOrnMessagePort::Folder();
    if (!IsPrivateFolder(folder))
        return 0;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    const std::uint8_t payload[4] = {std::uint8_t(message), std::uint8_t(message >> 8),
                                     std::uint8_t(message >> 16), std::uint8_t(message >> 24)};
    int reached = 0;
    ForEachSocket(folder, [&](const std::string& path, const sockaddr_un& address) {
        // MSG_DONTWAIT keeps a full queue from blocking the sender; that view is not counted, and
        // its socket stays.
        if (::sendto(fd, payload, sizeof payload, MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&address), sizeof address) == sizeof payload)
            ++reached;
        else if (errno == ECONNREFUSED)
            ::unlink(path.c_str());  // its editor is gone
    });
    ::close(fd);
    return reached;
}
