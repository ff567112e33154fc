#pragma once
// The hex views' private messages: each editor owns a local datagram socket in a folder
// only the current user can enter; a message is its number as 4 little-endian bytes and
// nothing else. A datagram is accepted only when its sender's credentials show our uid.
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::uint32_t OrnMsgSearchTextChanged = 0x465;    // re-read the search text
inline constexpr std::uint32_t OrnMsgFileOpenAnyInstance = 0x466;  // some instance opened a file

class TOrnMessagePort {
public:
    // Removes the sockets in Folder() that no editor is bound to any more (left by a killed
    // process), then binds a new socket there. When the folder is not the user's own (0700,
    // owned by us) or the socket cannot be made, the port is inactive: Handle() is -1.
    TOrnMessagePort();
    // Closes the socket and removes its file.
    ~TOrnMessagePort();
    TOrnMessagePort(const TOrnMessagePort&) = delete;
    TOrnMessagePort& operator=(const TOrnMessagePort&) = delete;

    // Non-blocking descriptor to watch for reading (a QSocketNotifier); -1 when inactive.
    int Handle() const { return FHandle; }
    // Receives every waiting datagram; returns the accepted message numbers in order.
    std::vector<std::uint32_t> Drain();
    const std::string& SocketName() const { return FSocketName; }

    // $XDG_RUNTIME_DIR/velmaro-hexview, or TempFolder() + "velmaro-hexview-<uid>" where
    // that variable names no folder.
    static std::string Folder();

private:
    int FHandle = -1;
    std::string FSocketName;
};

// Sends message to every hex view of the user's session (every socket in Folder(), ours
// included); removes sockets whose owner is gone. Returns the number of views reached.
int OrnSendToAllHexViews(std::uint32_t message);
