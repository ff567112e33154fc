// The private messages between hex views, across two processes.
#include "OrnMessagePort.h"
#include "OrnShareMemStream.h"
#include "ShareMemSupport.h"
#include "StoreSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Sends datagrams to ports and checks which ones are accepted. The first test forks a child that
// opens a port, reports its socket name through a pipe, then drains messages and reports those
// too, while the parent sends bad and good ones and compares the report. The second test stays in
// one process and follows the socket files as ports open, close or are left behind. Both set the
// runtime folder first, since the sockets are found through it.
sockaddr_un AddressOf(const std::string& path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    return a;
}

void SendRaw(const std::string& path, const std::string& payload)
{
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    const sockaddr_un a = AddressOf(path);
    EXPECT_EQ(::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&a),
                       sizeof a),
              ssize_t(payload.size()));
    ::close(fd);
}

// Sends the right payload with credentials that claim another user; false when this
// process lacks the rights to claim them.
bool SendAsOtherUser(const std::string& path, std::uint32_t number)
{
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    const sockaddr_un a = AddressOf(path);
    std::uint8_t payload[4] = {std::uint8_t(number), std::uint8_t(number >> 8), 0, 0};
    iovec iov{payload, 4};
    // Ancillary data is laid out as a cmsghdr, so the bytes need its alignment. CMSG_SPACE counts
    // the padding after the data, CMSG_LEN below does not.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr_un*>(&a);
    msg.msg_namelen = sizeof a;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_CREDENTIALS;
    c->cmsg_len = CMSG_LEN(sizeof(ucred));
    // The process id is our own, the user and group are not; the kernel refuses such a claim
    // without privileges, and sendmsg then returns -1.
    const ucred cred{::getpid(), 65534, 65534};
    std::memcpy(CMSG_DATA(c), &cred, sizeof cred);
    const bool sent = ::sendmsg(fd, &msg, 0) == 4;
    ::close(fd);
    return sent;
}

// Low byte first: 0x465 in 3 bytes is 65 04 00. Bytes past the fourth are 0, since shifting a
// 32-bit value by 32 or more is undefined.
std::string Number(std::uint32_t n, int bytes = 4)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>(i < 4 ? n >> (8 * i) : 0);
    return s;
}

// The other editor: reports its socket name, then every accepted message (with the
// search text it read for 0x465) until it has two.
[[noreturn]] void OtherEditor(int toParent)
{
    TOrnShareMemStream block(OrnSearchTextBlockName, OrnSearchTextBlockSize);
    TOrnMessagePort port;
    // The port exists before its name goes out, so the parent can send as soon as it has read the
    // line.
    std::string report = port.SocketName() + "\n";
    if (::write(toParent, report.data(), report.size()) < 0)
        ::_exit(2);
    report.clear();
    int accepted = 0;
    // At most 100 waits of 50 ms, so a child that misses a message gives up after about 5 seconds
    // and the parent's read ends.
    for (int waited = 0; accepted < 2 && waited < 100; ++waited) {
        pollfd p{port.Handle(), POLLIN, 0};
        ::poll(&p, 1, 50);
        for (std::uint32_t m : port.Drain()) {
            ++accepted;
            report += std::to_string(m);
            if (m == OrnMsgSearchTextChanged) {
                std::string text;
                std::uint8_t flags = 0;
                ReadSearchText(block, text, flags);
                report += ":" + text + ":" + std::to_string(flags);
            }
            report += ";";
        }
    }
    // Leaving by _exit runs no destructors, so the child's copy of the folder scope does not
    // delete the folder under the parent.
    if (::write(toParent, report.data(), report.size()) < 0)
        ::_exit(2);
    ::_exit(0);
}

// Reads byte by byte to take nothing past the newline, as the rest of the pipe belongs to
// ReportOfChild. If the child ends early, the line may be empty.
std::string ReadLine(int fd)
{
    std::string line;
    char ch;
    while (::read(fd, &ch, 1) == 1 && ch != '\n')
        line += ch;
    return line;
}

TEST(ShareMemMessages, SearchTextAndMessagesReachTheOtherProcess)
{
    TRuntimeFolderScope runtime;
    TOrnShareMemStream block(OrnSearchTextBlockName, OrnSearchTextBlockSize);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        OtherEditor(fds[1]);
    }
    ::close(fds[1]);
    const std::string otherSocket = ReadLine(fds[0]);
    ASSERT_FALSE(otherSocket.empty());

    // Anything but a bare message number from our own user is ignored.
    SendRaw(otherSocket, Number(OrnMsgSearchTextChanged, 5));
    SendRaw(otherSocket, Number(OrnMsgSearchTextChanged, 3));
    SendRaw(otherSocket, Number(OrnMsgSearchTextChanged, 8));
    SendRaw(otherSocket, Number(0x467));
    SendRaw(otherSocket, "");
    const bool spoofed = SendAsOtherUser(otherSocket, OrnMsgFileOpenAnyInstance);

    // Length 6, flags 2, then the text.
    const std::string text =
        "\x06\x02"
        "needle";
    // Written before the message goes out, because the child reads the block when the message
    // arrives.
    block.WriteBuffer(text.data(), std::int64_t(text.size()));
    EXPECT_EQ(OrnSendToAllHexViews(OrnMsgSearchTextChanged), 1);
    EXPECT_EQ(OrnSendToAllHexViews(OrnMsgFileOpenAnyInstance), 1);

    // 1125 is 0x465 and 1126 is 0x466. The bad datagrams went first, so one that was accepted
    // would show up in this string.
    EXPECT_EQ(ReportOfChild(fds[0], pid), "1125:needle:2;1126;");
    if (!spoofed)
        GTEST_LOG_(INFO) << "no rights to claim another user's credentials: that case was not sent";
}

TEST(ShareMemMessages, PortsComeAndGoWithTheirFolder)
{
    TRuntimeFolderScope runtime;
    const std::string folder = TOrnMessagePort::Folder();
    EXPECT_EQ(folder, runtime.Folder() + "/velmaro-hexview");
    std::string name;
    {
        TOrnMessagePort port;
        ASSERT_GE(port.Handle(), 0);
        name = port.SocketName();
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        // A socket left by an editor that is gone is removed by the next send.
        const std::string stale = folder + "/stale.sock";
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        const sockaddr_un a = AddressOf(stale);
        // bind makes the socket file, and close leaves it behind.
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
        ::close(fd);
        // Counts the port of this same process, which gets its own message, and not the dead
        // socket.
        EXPECT_EQ(OrnSendToAllHexViews(OrnMsgFileOpenAnyInstance), 1);
        EXPECT_FALSE(std::filesystem::exists(stale));
        EXPECT_EQ(port.Drain(), std::vector<std::uint32_t>{OrnMsgFileOpenAnyInstance});
        EXPECT_TRUE(port.Drain().empty());

        // A new port removes what killed editors left, and keeps the live ones.
        const int left = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        // The same path can be bound again only because the send removed the file.
        ASSERT_EQ(::bind(left, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
        ::close(left);
        TOrnMessagePort second;
        ASSERT_GE(second.Handle(), 0);
        EXPECT_FALSE(std::filesystem::exists(stale));
        EXPECT_TRUE(std::filesystem::exists(name));
        EXPECT_TRUE(std::filesystem::exists(second.SocketName()));
    }
    EXPECT_FALSE(std::filesystem::exists(name));

    // A folder that others may enter is not used.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    TOrnMessagePort port;
    EXPECT_EQ(port.Handle(), -1);
    EXPECT_TRUE(port.Drain().empty());
    EXPECT_EQ(OrnSendToAllHexViews(OrnMsgSearchTextChanged), 0);
}

}  // namespace
