/*
 * Turns file bytes into text by trying decoders in turn, the strictest first.
 */
#include "platform/text_decoding.hpp"

#include <QByteArrayView>
#include <QStringDecoder>

namespace k42 {

QString DecodeFileText(const std::string& bytes) {
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(view);
    if (!utf8.hasError()) return text;
    QStringDecoder chinese("GB18030", QStringDecoder::Flag::Stateless);
    // Where Qt has no GB18030 codec, Latin-1 takes every byte as one character and cannot fail.
    if (chinese.isValid()) return chinese.decode(view);
    return QString::fromLatin1(view);
}

}  // namespace k42
