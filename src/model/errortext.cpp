/*
 * Maps the errno values listed here to fixed Russian phrases and gives other values a general text
 * with their number.
 */
#include "model/errortext.h"

#include <cerrno>
#include <cstring>

// The value comes as an argument, so a caller must save errno before another call can overwrite
// it.
std::string ErrorText(int error)
{
    switch (error) {
    case ENOENT:
        return "файла или папки нет";
    case EACCES:
    case EPERM:
        return "нет прав доступа";
    case EROFS:
        return "файловая система доступна только для чтения";
    case ENOSPC:
        return "на диске нет места";
    case EDQUOT:
        return "превышена дисковая квота";
    case EIO:
        return "ошибка ввода-вывода";
    case EISDIR:
        return "на его месте папка";
    case ENOTDIR:
        return "часть пути не папка";
    case ELOOP:
        return "слишком длинная цепочка символических ссылок";
    case ENAMETOOLONG:
        return "слишком длинное имя";
    case EEXIST:
        return "файл уже есть";
    case EMFILE:
    case ENFILE:
        return "открыто слишком много файлов";
    case EBUSY:
        return "файл занят";
    case ETXTBSY:
        return "файл занят выполняемой программой";
    case EFBIG:
        return "файл слишком большой";
    case EXDEV:
        return "файл на другом диске";
    case ENOMEM:
        return "не хватает памяти";
    case EINTR:
        return "операция прервана";
    default:
        // The number is kept beside the C library's text, so the error can be identified whatever
        // language that text is in.
        return "системная ошибка " + std::to_string(error) + " (" + std::strerror(error) + ")";
    }
}
