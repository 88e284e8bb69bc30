#include "account/keychainstore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

#include <memory>

namespace
{

// A store that does not answer within this time (a prompt left open, a hung
// service) counts as unavailable for this call.
constexpr int JobTimeoutMs = 60000;

// Starts the job and waits for it. Returns the finished job's error code and
// hands `use` the job before it goes; a job that does not finish in time is
// left to delete itself whenever it ends, and OtherError is returned.
template <typename Job, typename Use> QKeychain::Error RunJob(Job *job, Use use)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    bool finished = false;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(JobTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        // Its answer may still come; the job must outlive it.
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
        return QKeychain::OtherError;
    }
    QKeychain::Error error = job->error();
    use(*job);
    delete job;
    return error;
}

SecretStatus StatusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return SecretStatus::Ok;
    case QKeychain::EntryNotFound:
        return SecretStatus::NotFound;
    default:
        return SecretStatus::Unavailable;
    }
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service, QString key)
    : m_service(std::move(service)), m_key(std::move(key)), m_context(std::make_unique<QObject>())
{
}

KeychainSecretStore::~KeychainSecretStore() = default;

void KeychainSecretStore::startReadPassword(ReadDone done)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(m_key);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    // The job's answer or the time limit, whichever comes first.
    auto answered = std::make_shared<bool>(false);
    auto finish = [answered, done = std::move(done)](SecretStatus status, const std::string &secret) {
        if (*answered)
            return;
        *answered = true;
        done(status, secret);
    };
    QObject::connect(job, &QKeychain::Job::finished, m_context.get(), [finish](QKeychain::Job *finished) {
        auto *read = static_cast<QKeychain::ReadPasswordJob *>(finished);
        std::string secret;
        if (read->error() == QKeychain::NoError)
            secret = read->textData().toStdString();
        finish(StatusOf(read->error()), secret);
    });
    QTimer::singleShot(JobTimeoutMs, m_context.get(), [finish] { finish(SecretStatus::Unavailable, {}); });
    job->start();
}

SecretStatus KeychainSecretStore::readPassword(std::string &secret)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(m_key);
    SecretStatus status = StatusOf(RunJob(job, [&](QKeychain::ReadPasswordJob &done) {
        if (done.error() == QKeychain::NoError)
            secret = done.textData().toStdString();
    }));
    return status;
}

SecretStatus KeychainSecretStore::writePassword(const std::string &secret)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(m_key);
    job->setTextData(QString::fromStdString(secret));
    return StatusOf(RunJob(job, [](QKeychain::WritePasswordJob &) {}));
}

SecretStatus KeychainSecretStore::removePassword()
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(m_key);
    SecretStatus status = StatusOf(RunJob(job, [](QKeychain::DeletePasswordJob &) {}));
    return status == SecretStatus::NotFound ? SecretStatus::Ok : status;
}
