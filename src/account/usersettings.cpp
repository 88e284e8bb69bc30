#include "account/usersettings.h"

#include "model/cp1251.h"
#include "model/errortext.h"
#include "storage/filewriter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char *const PasswordNotStoredMessage =
    "Пароль не удалось сохранить: хранилище паролей недоступно. Пароль будет действовать только "
    "до закрытия программы и в файл не записывается.";

namespace
{

// Reads the file's text the way a line-by-line reader of numbers does.
class Reader
{
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    // The rest of the current line; the line end (CR LF, LF or CR) is consumed.
    std::string line()
    {
        std::size_t start = m_pos;
        while (m_pos < m_bytes.size() && m_bytes[m_pos] != '\r' && m_bytes[m_pos] != '\n')
            ++m_pos;
        std::string text(m_bytes.substr(start, m_pos - start));
        skipLineEnd();
        return text;
    }

    // The next blank-separated integer, then the rest of its line is skipped.
    // At the end of the text it is 0 and `atEnd` is set; a token that is no
    // integer gives nullopt.
    std::optional<int> number(bool *atEnd = nullptr)
    {
        while (m_pos < m_bytes.size() && static_cast<unsigned char>(m_bytes[m_pos]) <= ' ')
            ++m_pos;
        if (atEnd)
            *atEnd = m_pos == m_bytes.size();
        if (m_pos == m_bytes.size())
            return 0;
        std::size_t start = m_pos;
        while (m_pos < m_bytes.size() && static_cast<unsigned char>(m_bytes[m_pos]) > ' ')
            ++m_pos;
        std::string_view token = m_bytes.substr(start, m_pos - start);
        while (m_pos < m_bytes.size() && m_bytes[m_pos] != '\r' && m_bytes[m_pos] != '\n')
            ++m_pos;
        skipLineEnd();
        return toInt(token);
    }

private:
    void skipLineEnd()
    {
        if (m_pos < m_bytes.size() && m_bytes[m_pos] == '\r')
            ++m_pos;
        if (m_pos < m_bytes.size() && m_bytes[m_pos] == '\n')
            ++m_pos;
    }

    static std::optional<int> toInt(std::string_view token)
    {
        bool plus = !token.empty() && token.front() == '+';
        if (plus)
            token.remove_prefix(1);
        if (token.empty() || (plus && token.front() == '-'))
            return std::nullopt;
        int value = 0;
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (ec != std::errc() || end != token.data() + token.size())
            return std::nullopt;
        return value;
    }

    std::string_view m_bytes;
    std::size_t m_pos = 0;
};

int SettledLabyrinth(int labyrinth)
{
    return labyrinth >= 1 && labyrinth <= LabyrinthCount ? labyrinth : 1;
}

int SettledCellSize(int size)
{
    return std::clamp(size, MinCellSize, MaxCellSize);
}

const char *const TooLarge = "файл больше 1 МиБ";

// Why a file could not be opened or read, in Russian.
std::string ReadFailure(int error)
{
    switch (error) {
    case ENOENT:
        return "файла нет";
    case EACCES:
    case EPERM:
        return "нет прав на чтение";
    case EISDIR:
        return "на его месте папка";
    case ELOOP:
        return "слишком длинная цепочка символических ссылок";
    case EIO:
        return "ошибка ввода-вывода";
    default:
        return ErrorText(error);
    }
}

} // namespace

SmallFile ReadSmallFile(const std::filesystem::path &file)
{
    SmallFile result;
    const auto fail = [&result, &file](std::string why) { result.result.Fail(file, std::move(why)); };
    // Non-blocking, so that a FIFO in the file's place does not stop the start.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        result.missing = errno == ENOENT;
        fail(ReadFailure(errno));
        return result;
    }
    struct stat st {
    };
    if (::fstat(fd, &st) != 0) {
        fail(ReadFailure(errno));
    } else if (S_ISDIR(st.st_mode)) {
        fail("на его месте папка");
    } else if (!S_ISREG(st.st_mode)) {
        fail("это не обычный файл");
    } else if (std::uintmax_t(st.st_size) > MaxSmallFileBytes) {
        fail(TooLarge);
    } else {
        std::string bytes;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                fail(ReadFailure(errno));
                break;
            }
            if (n == 0) {
                result.bytes = std::move(bytes);
                break;
            }
            bytes.append(buffer, std::size_t(n));
            // The file grew while it was read.
            if (bytes.size() > MaxSmallFileBytes) {
                fail(TooLarge);
                break;
            }
        }
    }
    ::close(fd);
    return result;
}

ParsedUserSettings ParseUserSettings(std::string_view bytes)
{
    ParsedUserSettings result;
    UserSettings &s = result.settings;
    Reader reader(bytes);
    s.Login = Cp1251ToUtf8(reader.line());
    s.Password = Cp1251ToUtf8(reader.line());

    auto fail = [&result] {
        result.ok = false;
        result.settings.Password.clear();
        return result;
    };
    std::optional<int> labyrinth = reader.number();
    if (!labyrinth)
        return fail();
    bool noCellSize = false;
    std::optional<int> cellSize = reader.number(&noCellSize);
    if (!cellSize)
        return fail();
    // A file that ends before line 4 gives no size: the default stands.
    if (!noCellSize)
        s.CellSize = SettledCellSize(*cellSize);
    // The labyrinth is selected only once the cell size is read; one that is
    // not in the list selects the first labyrinth.
    s.Labyrinth = SettledLabyrinth(*labyrinth);

    for (bool *option : {&s.AutoLoginOn, &s.Doors, &s.Sounds, &s.HidePanels}) {
        std::optional<int> value = reader.number();
        if (!value)
            return fail();
        *option = *value == 1;
    }
    return result;
}

LoadedUserSettingsFile LoadUserSettingsFile(const std::filesystem::path &file, PasswordState &state)
{
    LoadedUserSettingsFile result;
    state.stored.reset();
    state.keepFile = false;
    const SmallFile read = ReadSmallFile(file);
    if (!read.bytes) {
        result.readError = true;
        if (read.missing) {
            // A first start: leave an empty file, as the full one is written at close.
            std::ofstream create(file, std::ios::binary);
        } else {
            state.keepFile = true;
            result.read = read.result;
        }
        return result;
    }

    ParsedUserSettings parsed = ParseUserSettings(*read.bytes);
    result.settings = parsed.settings;
    result.readError = !parsed.ok;
    result.askStore = parsed.ok;
    return result;
}

bool TakeStoredPassword(UserSettings &settings, SecretStatus status, const std::string &secret,
                        PasswordState &state)
{
    switch (status) {
    case SecretStatus::Ok:
        settings.Password = secret;
        state.stored = secret;
        return false;
    case SecretStatus::NotFound:
        // Line 2 stands: an old file's password, moved into the store at the next save.
        state.stored = std::string();
        return false;
    case SecretStatus::Unavailable:
        break;
    }
    state.stored.reset();
    if (settings.Password.empty() || state.noticeShown)
        return false;
    state.noticeShown = true;
    return true;
}

LoadedUserSettings LoadUserSettings(const std::filesystem::path &file, SecretStore &store,
                                    PasswordState &state)
{
    LoadedUserSettingsFile loaded = LoadUserSettingsFile(file, state);
    if (loaded.askStore) {
        std::string secret;
        const SecretStatus status = store.readPassword(secret);
        loaded.passwordNotStored = TakeStoredPassword(loaded.settings, status, secret, state);
    }
    return loaded;
}

std::string FormatUserSettings(const UserSettings &settings)
{
    std::string login = Utf8ToCp1251(settings.Login);
    // A line break inside the login would shift every later line of the file.
    std::erase_if(login, [](char c) { return c == '\r' || c == '\n'; });
    std::string text;
    auto line = [&text](const std::string &value) {
        text += value;
        text += "\r\n";
    };
    line(login);
    line("");
    line(std::to_string(SettledLabyrinth(settings.Labyrinth)));
    line(std::to_string(SettledCellSize(settings.CellSize)));
    for (bool option : {settings.AutoLoginOn, settings.Doors, settings.Sounds, settings.HidePanels})
        line(option ? "1" : "0");
    return text;
}

bool PasswordChanged(const UserSettings &settings, const PasswordState &state)
{
    return state.stored ? settings.Password != *state.stored : !settings.Password.empty();
}

SavedUserSettings SaveUserSettings(const std::filesystem::path &file, const UserSettings &settings,
                                   SecretStore &store, PasswordState &state, bool useStore)
{
    SavedUserSettings saved;
    if (state.keepFile)
        return saved;
    SecretStatus status = SecretStatus::Ok;
    const bool changed = PasswordChanged(settings, state);
    if (useStore && changed) {
        status = settings.Password.empty() ? store.removePassword() : store.writePassword(settings.Password);
        if (status == SecretStatus::Ok)
            state.stored = settings.Password;
    }
    // Through the program's one writer; a failure keeps the old file.
    saved.written = WriteFile(file, FormatUserSettings(settings));
    if (saved.written.ok() && status == SecretStatus::Unavailable && !settings.Password.empty() &&
        !state.noticeShown) {
        state.noticeShown = true;
        saved.passwordNotStored = true;
    }
    return saved;
}

std::string SettingsReadMessage(const OpResult &read)
{
    if (read.ok())
        return {};
    const OpResult::Failure &failure = read.failures.front();
    return "Не удалось прочитать файл настроек «" + failure.path.string() + "»: " + failure.reason() +
           ". Действуют настройки по умолчанию; при закрытии программы файл не будет "
           "перезаписан, а сохранённый пароль останется прежним.";
}

std::string SettingsWriteMessage(const OpResult &written)
{
    if (written.ok())
        return {};
    const OpResult::Failure &failure = written.failures.front();
    return "Не удалось записать файл «" + failure.path.filename().string() + "»: " + failure.reason();
}
