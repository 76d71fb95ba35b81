/*
 * Finds a running copy through a local socket, or becomes the copy that others find. Call
 * AskRunningCopyToShow first and Listen only if it returned false. Both sides use the abstract
 * namespace and the same name; otherwise they would not meet.
 */
#include "ui/single_instance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

#include "platform/user_folders.h"

namespace palisade::ui {
namespace {
constexpr char kShowRequest[] = "show\n";
}

QString SingleInstance::DefaultName() {
  const QByteArray settings = QByteArray::fromStdString(UserSettingsPath());
  // The first 12 hex digits, 48 bits of the hash, keep the name short yet different for each
  // settings path.
  const QString hash = QString::fromLatin1(QCryptographicHash::hash(settings, QCryptographicHash::Sha256).toHex().left(12));
  return QStringLiteral("Tervano_SD_Palisade_2019_For_Windows-%1-%2").arg(::getuid()).arg(hash);
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

// A successful connection alone decides the result; later timeouts do not change it. The three
// waits can add up to three times timeoutMs, 6 seconds by default.
bool SingleInstance::AskRunningCopyToShow(int timeoutMs) {
  QLocalSocket socket;
  socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
  socket.connectToServer(m_name);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(kShowRequest);
  socket.waitForBytesWritten(timeoutMs);
  // The first copy closes the connection once it has shown its window.
  socket.waitForDisconnected(timeoutMs);
  return true;
}

bool SingleInstance::Listen(std::function<void()> onShow) {
  m_onShow = std::move(onShow);
  m_server = new QLocalServer(this);
  m_server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
  if (!m_server->listen(m_name)) return false;
  connect(m_server, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* client = m_server->nextPendingConnection()) {
      connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      connect(client, &QLocalSocket::readyRead, client, [this, client] {
        // Only the one request is understood; anything else is dropped.
        if (client->readAll().startsWith("show")) {
          // Runs before the disconnect, which is what the asking copy waits for.
          if (m_onShow) m_onShow();
        }
        client->disconnectFromServer();
      });
    }
  });
  return true;
}

}  // namespace palisade::ui
