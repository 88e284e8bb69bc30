#include "account/keychainstore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

namespace {

// A store that does not answer within this time counts as unavailable.
constexpr int JobTimeoutMs = 30000;

// Runs the job and waits for it; returns its error code, or OtherError when
// it did not finish in time.
QKeychain::Error RunJob(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(JobTimeoutMs, &loop, &QEventLoop::quit);
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished ? job.error() : QKeychain::OtherError;
}

SecretStatus StatusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError: return SecretStatus::Ok;
    case QKeychain::EntryNotFound: return SecretStatus::NotFound;
    default: return SecretStatus::Unavailable;
    }
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service, QString key)
    : m_service(std::move(service)), m_key(std::move(key))
{
}

SecretStatus KeychainSecretStore::readPassword(std::string &secret)
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(m_key);
    job.setInsecureFallback(false);
    SecretStatus status = StatusOf(RunJob(job));
    if (status == SecretStatus::Ok)
        secret = job.textData().toStdString();
    return status;
}

SecretStatus KeychainSecretStore::writePassword(const std::string &secret)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(m_key);
    job.setInsecureFallback(false);
    job.setTextData(QString::fromStdString(secret));
    return StatusOf(RunJob(job));
}

SecretStatus KeychainSecretStore::removePassword()
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(m_key);
    job.setInsecureFallback(false);
    SecretStatus status = StatusOf(RunJob(job));
    return status == SecretStatus::NotFound ? SecretStatus::Ok : status;
}
