// SPDX-License-Identifier: MIT
#include "viewer/FailureText.h"

#include <cerrno>

#include "platform/TextDecoding.h"

namespace pw {
namespace {

// What a status means to someone who only wanted the picture.
std::string StatusMeaning(int status) {
    switch (status) {
        case 304:
            return "сервер сообщил, что картинка не изменилась, но самой картинки не прислал";
        case 400:
            return "сервер не понял запрос";
        case 401:
            return "сервер требует вход по имени и паролю";
        case 403:
            return "доступ к картинке запрещён";
        case 404:
            return "такой картинки на сервере нет";
        case 410:
            return "картинка удалена с сервера";
        case 429:
            return "сервер просит присылать запросы реже";
        case 500:
            return "на сервере произошла внутренняя ошибка";
        case 502:
            return "сервер-посредник получил неверный ответ";
        case 503:
            return "сервер временно недоступен";
        case 504:
            return "сервер-посредник не дождался ответа";
        default:
            break;
    }
    if (status >= 400 && status <= 499) return "сервер отказался отдать картинку";
    if (status >= 500 && status <= 599) return "на сервере произошла ошибка";
    return "этот ответ не означает, что картинка получена";
}

std::string StatusText(const HttpFailure& http) {
    std::string text = "«" + (http.status >= 0 ? std::to_string(http.status) : std::string("?"));
    if (!http.reason.empty()) text += " " + http.reason;
    return text + "»";
}

std::string WriteErrorText(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return "диск переполнен, картинку некуда записать";
        case EACCES:
        case EPERM:
            return "нет права записи в папку кэша";
        case EROFS:
            return "диск доступен только для чтения";
        case EIO:
            return "ошибка ввода-вывода на диске";
        case 0:
            return "файл картинки не удалось записать";
        default:
            return "файл картинки не удалось записать (код ошибки " + std::to_string(error) + ")";
    }
}

std::string HttpText(const HttpFailure& http) {
    switch (http.kind) {
        case HttpFailureKind::kNone:
            return "причина неизвестна";
        case HttpFailureKind::kHttps:
            return "адрес начинается с https://, а программа получает картинки только по http";
        case HttpFailureKind::kBadAddress:
            return "адрес не годится: в нём нет «http://», имени сервера или верного номера порта";
        case HttpFailureKind::kNameLookup:
            return "сервер с таким именем не найден";
        case HttpFailureKind::kRefused:
            return "соединение отклонено: на этом адресе и порту никто не принимает соединений";
        case HttpFailureKind::kUnreachable:
            return "сервер недоступен по сети";
        case HttpFailureKind::kConnectTimeout:
            return "сервер не ответил на попытку соединения за 120 с";
        case HttpFailureKind::kNoAnswer:
            return "сервер ничего не присылал 30 с";
        case HttpFailureKind::kStatus:
            return "сервер ответил " + StatusText(http) + ": " + StatusMeaning(http.status);
        case HttpFailureKind::kRedirect:
            return "сервер ответил " + StatusText(http) +
                   ": картинка перенесена на другой адрес, а по переадресациям программа не ходит";
        case HttpFailureKind::kBadResponse:
            return "ответ сервера нарушает правила HTTP";
        case HttpFailureKind::kCutShort:
            return "соединение оборвалось до конца картинки";
        case HttpFailureKind::kTooLarge:
            return "картинка больше 2 ГБ, самого большого файла, который программа читает";
        case HttpFailureKind::kSinkRefused:
            return WriteErrorText(0);
        case HttpFailureKind::kTooDeep:
            return "одновременно ждут слишком много загрузок";
        case HttpFailureKind::kOther:
            return http.detail.empty() ? "сетевая ошибка" : "сетевая ошибка (" + http.detail + ")";
    }
    return "причина неизвестна";
}

}  // namespace

std::string DownloadFailureText(const DownloadFailure& failure) {
    switch (failure.file) {
        case DownloadFileTrouble::kNone:
            return HttpText(failure.http);
        case DownloadFileTrouble::kFolderMissing:
            return "папка кэша пропала";
        case DownloadFileTrouble::kTargetReadOnly:
            return "файл картинки в кэше доступен только для чтения и оставлен как есть";
        case DownloadFileTrouble::kNotWritable:
            return "в папке кэша нельзя создать файл";
        case DownloadFileTrouble::kWriteFailed:
            return WriteErrorText(failure.error);
        case DownloadFileTrouble::kOutOfMemory:
            return "не хватило памяти";
    }
    return "причина неизвестна";
}

std::string UnreadablePictureText(const std::string& fileType, const std::string& message) {
    return "полученный файл не читается как картинка типа «" + DisplayText(fileType) + "» (" +
           message + ")";
}

}  // namespace pw
