/*
 * Holds the link between language keys and text fields, and fills placeholders in the finished
 * texts. Apply overwrites one field per call, so a field whose key never comes keeps its default.
 * The two With functions change a copy, which leaves the stored text with its placeholder for the
 * next use.
 */
#include "scope/scope_texts.hpp"

#include <map>

namespace k42::scope {

bool ScopeTexts::Apply(std::string_view key, const QString& text) {
    // Built once, on the first call. Pointers to members, not addresses, let the one table serve
    // every ScopeTexts object. The keys view string literals, so they stay valid.
    static const std::map<std::string_view, QString ScopeTexts::*> fields = {
        {"ScopeCommand", &ScopeTexts::command},
        {"ScopeTitle", &ScopeTexts::title},
        {"ScopeTimeWindow", &ScopeTexts::timeWindow},
        {"ScopeSecondsFormat", &ScopeTexts::seconds},
        {"ScopeMinutesFormat", &ScopeTexts::minutes},
        {"ScopePause", &ScopeTexts::pause},
        {"ScopeResume", &ScopeTexts::resume},
        {"ScopeRecordStart", &ScopeTexts::recordStart},
        {"ScopeRecordStop", &ScopeTexts::recordStop},
        {"ScopeOpenFile", &ScopeTexts::openFile},
        {"ScopeBackToLive", &ScopeTexts::backToLive},
        {"ScopeExportPicture", &ScopeTexts::exportPicture},
        {"ScopeMarkButton", &ScopeTexts::markButton},
        {"ScopeNoteHint", &ScopeTexts::noteHint},
        {"ScopePetrolBand", &ScopeTexts::petrolBand},
        {"ScopeGasBand", &ScopeTexts::gasBand},
        {"ScopeRecordingTo", &ScopeTexts::recordingTo},
        {"ScopeReplaying", &ScopeTexts::replaying},
        {"ScopeLastRowCut", &ScopeTexts::lastRowCut},
        {"ScopeNotARecording", &ScopeTexts::notARecording},
        {"ScopeNewerRecording", &ScopeTexts::newerRecording},
        {"ScopeBadRow", &ScopeTexts::badRow},
        {"ScopeUnreadable", &ScopeTexts::unreadable},
        {"ScopeCreateFailed", &ScopeTexts::createFailed},
        {"ScopeWriteFailed", &ScopeTexts::writeFailed},
        {"ScopeExportFailed", &ScopeTexts::exportFailed},
        {"ScopeExportSaved", &ScopeTexts::exportSaved},
        {"ScopeLegendSpan", &ScopeTexts::legendSpan},
        {"ScopeRecordingFiles", &ScopeTexts::recordingFiles},
        {"ScopePictureFiles", &ScopeTexts::pictureFiles},
        {"ScopeAllFiles", &ScopeTexts::allFiles},
        {"ScopeFitFromDrives", &ScopeTexts::fitFromDrives},
    };
    const auto field = fields.find(key);
    // An unknown key changes nothing. A known one is taken even with an empty text, which then
    // replaces the default.
    if (field == fields.end()) return false;
    this->*(field->second) = text;
    return true;
}

// Only the first "%s" is replaced, and the inserted name isn't searched again; a text without one
// comes back unchanged.
QString WithFileName(const QString& text, const QString& fileName) {
    QString out = text;
    const auto at = out.indexOf(QStringLiteral("%s"));
    if (at >= 0) out.replace(at, 2, fileName);
    return out;
}

// Same rule for "%d": "%d 秒" with 10 gives "10 秒". Other percent signs stay as they are, since
// nothing is parsed as a format.
QString WithNumber(const QString& text, long long number) {
    QString out = text;
    const auto at = out.indexOf(QStringLiteral("%d"));
    if (at >= 0) out.replace(at, 2, QString::number(number));
    return out;
}

}  // namespace k42::scope
