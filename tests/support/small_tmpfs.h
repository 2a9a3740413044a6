// A small tmpfs mounted for one test: a file system of its own (so a move
// into it is a copy across file systems) that can be filled to the last byte.
// Mounting needs root; a test skips with Reason() when it cannot mount.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

class SmallTmpfs {
public:
    // Creates the folder at path and mounts a tmpfs of sizeKb kilobytes there.
    SmallTmpfs(const QString &path, int sizeKb) : m_path(path)
    {
        QDir().mkpath(path);
        if (::geteuid() != 0) {
            m_reason = QStringLiteral("mounting a tmpfs needs root");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(sizeKb) + "k,mode=0755";
        if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
            m_reason = QStringLiteral("cannot mount a tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
    }
    ~SmallTmpfs()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;

    bool Mounted() const { return m_mounted; }
    QString Reason() const { return m_reason; }
    QString path() const { return m_path; }

    // Writes a filler file until the file system refuses another byte.
    bool Fill(const QString &name = QStringLiteral("filler"))
    {
        const int fd = ::open(QFile::encodeName(m_path + QLatin1Char('/') + name).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), static_cast<size_t>(block.size())) > 0) {
        }
        // The last page may still take a few bytes.
        while (::write(fd, "f", 1) > 0) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }

private:
    QString m_path;
    QString m_reason;
    bool m_mounted = false;
};
