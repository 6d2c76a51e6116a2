// One running program per user.

#include "app/shell/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace {

// What a later start sends to the running program.
const QByteArray BringToFrontRequest = "raise\n";
constexpr int ConnectTimeoutMS = 1000;
constexpr int LockTimeoutMS = 5000;

}  // namespace

QString TSingleInstance::ServerPath() {
    QString Folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (Folder.isEmpty()) Folder = QDir::tempPath();
    return QDir(Folder).filePath(QString::fromLatin1(ServerName));
}

TSingleInstance::TSingleInstance(std::function<void()> OnBringToFront)
    : FOnBringToFront(std::move(OnBringToFront)) {
    // The check and the claim happen under one lock, so two starts cannot both claim.
    QLockFile Lock(ServerPath() + QStringLiteral(".lock"));
    Lock.setStaleLockTime(LockTimeoutMS);
    const bool Locked = Lock.tryLock(LockTimeoutMS);
    if (AskRunningInstance()) {
        FAnotherInstance = true;
        return;
    }
    // Nobody answers: a server file left by a crashed run goes.
    QLocalServer::removeServer(ServerPath());
    Listen();
    if (Locked) Lock.unlock();
}

TSingleInstance::~TSingleInstance() {
    if (FServer) FServer->close();
}

bool TSingleInstance::AskRunningInstance() {
    QLocalSocket Socket;
    Socket.connectToServer(ServerPath());
    if (!Socket.waitForConnected(ConnectTimeoutMS)) return false;
    Socket.write(BringToFrontRequest);
    Socket.waitForBytesWritten(ConnectTimeoutMS);
    Socket.disconnectFromServer();
    return true;
}

void TSingleInstance::Listen() {
    FServer = std::make_unique<QLocalServer>();
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(ServerPath())) return;  // the program runs unguarded, as before
    QObject::connect(FServer.get(), &QLocalServer::newConnection, FServer.get(), [this] {
        while (QLocalSocket* Socket = FServer->nextPendingConnection()) {
            QObject::connect(Socket, &QLocalSocket::disconnected, Socket,
                             &QLocalSocket::deleteLater);
            // Only the one request is understood; anything else is read and dropped.
            auto Read = [this, Socket] {
                if (Socket->bytesAvailable() <= 0) return;
                const QByteArray Request = Socket->read(BringToFrontRequest.size());
                Socket->readAll();
                if (Request.startsWith(BringToFrontRequest.trimmed()) && FOnBringToFront)
                    FOnBringToFront();
            };
            QObject::connect(Socket, &QLocalSocket::readyRead, Socket, Read);
            Read();
        }
    });
}
