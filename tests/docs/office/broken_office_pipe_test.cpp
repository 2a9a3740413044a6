// The office may go away while the program writes a call to its pipe: the
// write must fail and the program go on to say the link is lost, instead of
// the program being ended by SIGPIPE. A client alone makes it so, before any
// office is reached.
#include "docs/office/libreoffice_client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

TEST(BrokenOfficePipe, AWriteToAnOfficeThatWentAwayFailsInsteadOfEndingTheProgram)
{
    LibreOfficeClient client{LibreOfficeSettings{}};
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ::close(ends[1]); // the office's end
    const char call[] = "call";
    errno = 0;
    EXPECT_EQ(::send(ends[0], call, sizeof call, 0), -1); // a plain send, as the bridge's
    EXPECT_EQ(errno, EPIPE);
    ::close(ends[0]);
}
