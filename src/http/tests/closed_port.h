#pragma once

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace http_test {

// An address on loopback where nothing listens: the port was bound without listening and then
// released, so a connection to it is refused at once.
inline QString closed_port_url(const QString& path = QStringLiteral("/x")) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return QStringLiteral("http://127.0.0.1:%1").arg(ntohs(addr.sin_port)) + path;
}

} // namespace http_test
