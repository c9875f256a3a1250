/*
 * Supplies the updater's texts: a built-in Chinese set, and that set overlaid with what a matching
 * language file offers. Loading starts from the built-in set and returns it untouched when the
 * file does not open or its version differs from the selected one, so a caller gets a complete set
 * either way. Position ties the parts together: the strings stand in the order of UpdaterText,
 * which is also the order of the numbered language keys.
 */
#include "updater/updater_texts.hpp"

#include "files/language_file.hpp"

namespace k42 {

UpdaterTexts UpdaterTexts::Defaults() {
    return UpdaterTexts{
        {
            "固件升级",
            "当前版本：",
            "升级版本：",
            "进度：",
            "选择文件",
            "升级",
            "退出",
            "升级成功",
            "固件升级成功！",
            "升级失败",
            "固件升级失败，请重试！",
            "文件大于8 MiB，不是固件文件。请选择正确的固件文件（*.fwg）。",
            "文件读取出错。请重新复制文件后再试。",
            "文件第一行（固件版本）超过64个字符或含有控制字符，不是固件文件。请选择正确的固件文件。",
            "文件没有校验行：不是K42固件文件，或文件已损坏。请选择正确的固件文件，或用fwgenc重新生成。",
            "文件的校验行已损坏。请重新复制文件。",
            "文件的格式版本与本升级程序不符。请用本版本的fwgenc重新生成固件文件。",
            "文件不含任何固件记录。请选择正确的固件文件。",
            "文件中有记录已损坏或不完整。请重新复制文件。",
            "文件内容与校验不符（已被修改、损坏或不完整）。请重新复制文件。",
            "停止升级？",
            "正在升级。现在停止，控制器将没有可运行的程序，在重新升级之前无法驱动发动机。",
            "停止",
            "继续",
            "升级已停止，控制器停留在引导程序中。请再次启动升级程序，选择固件文件并升级：引导程序会接受新的升"
            "级。",
            "升级未能确认",
            "升级过程中线路有干扰：引导程序的应答不能全部确认，因此无法确认控制器中的固件是否正确。现在重新升"
            "级吗？引导程序会先擦除，再重新发送整个固件。",
            "重新升级",
            "暂不",
            "K42固件文件",
            "所有文件",
        },
        "串口适配器延迟%d毫秒：通信和固件升级会变慢。请设为1毫秒（见说明书“故障排除”）。"};
}

// Maps by distance from TooLarge, so both enums must keep their reasons in the same order without
// gaps: TooLarge gives text 11, the reason one above it text 12.
UpdaterText RefusalText(FirmwareRefusal refusal) {
    return static_cast<UpdaterText>(static_cast<std::size_t>(UpdaterText::RefusedTooLarge) +
                                    static_cast<std::size_t>(refusal) -
                                    static_cast<std::size_t>(FirmwareRefusal::TooLarge));
}

UpdaterTexts LoadUpdaterTexts(const std::filesystem::path& workingDirectory) {
    UpdaterTexts texts = UpdaterTexts::Defaults();
    const LanguageSelection selection = ReadLanguageSelection(workingDirectory);
    LanguageFile file;
    if (!file.Open(LanguageFilePath(workingDirectory, selection.fileName))) return texts;
    if (file.LookupKey("FileVersion") != selection.version) return texts;
    for (std::size_t i = 0; i < kUpdaterTextCount; ++i) {
        // The index picks the key, so text 11 comes from key "1011". Keys are asked for in rising
        // order because the file is read only forward.
        std::string value = file.LookupKey(std::to_string(kFirstUpdaterKey + static_cast<int>(i)));
        if (!value.empty()) texts.texts[i] = std::move(value);
    }
    // The configurator's key stands before the numbered ones in the language files, and a file is read only
    // forward: a second reading from the top finds it wherever it stands.
    LanguageFile again;
    if (!again.Open(LanguageFilePath(workingDirectory, selection.fileName))) return texts;
    if (std::string value = again.LookupKey("SlowAdapterText"); !value.empty())
        texts.slowAdapter = std::move(value);
    return texts;
}

}  // namespace k42
