#include "updater/updater_texts.hpp"

#include "files/language_file.hpp"

namespace k42 {

UpdaterTexts UpdaterTexts::Defaults() {
    return UpdaterTexts{
        {"固件升级", "当前版本：", "升级版本：", "进度：", "选择文件", "升级", "退出", "", "", "", ""}};
}

UpdaterTexts LoadUpdaterTexts(const std::filesystem::path& workingDirectory) {
    UpdaterTexts texts = UpdaterTexts::Defaults();
    const LanguageSelection selection = ReadLanguageSelection(workingDirectory);
    LanguageFile file;
    if (!file.Open(LanguageFilePath(workingDirectory, selection.fileName))) return texts;
    if (file.LookupKey("FileVersion") != selection.version) return texts;
    for (std::size_t i = 0; i < kUpdaterTextCount; ++i) {
        texts.texts[i] = file.LookupKey(std::to_string(kFirstUpdaterKey + static_cast<int>(i)));
    }
    return texts;
}

}  // namespace k42
