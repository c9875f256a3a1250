#pragma once

#include <QString>
#include <string_view>

namespace k42::scope {

// The oscilloscope's texts. The defaults are the built-in (Chinese) texts; a language file replaces them by
// the keys named in ScopeTexts::Apply, asked for after the configurator's last message key. A "%s" stands
// for a file name, a "%d" for a number.
struct ScopeTexts {
    QString command = QStringLiteral("示波器(&O)");
    QString title = QStringLiteral("示波器");
    QString timeWindow = QStringLiteral("时间窗口：");
    QString seconds = QStringLiteral("%d 秒");
    QString minutes = QStringLiteral("%d 分钟");
    QString pause = QStringLiteral("暂停(&P)");
    QString resume = QStringLiteral("继续(&P)");
    QString recordStart = QStringLiteral("录制(&R)");
    QString recordStop = QStringLiteral("停止录制(&R)");
    QString openFile = QStringLiteral("打开录制(&O)…");
    QString backToLive = QStringLiteral("返回实时(&L)");
    QString exportPicture = QStringLiteral("导出图片(&E)…");
    QString markButton = QStringLiteral("标记(&M)");
    QString noteHint = QStringLiteral("下一个标记的备注");
    QString petrolBand = QStringLiteral("汽油");
    QString gasBand = QStringLiteral("燃气");
    QString recordingTo = QStringLiteral("正在录制：%s");
    QString replaying = QStringLiteral("回放：%s");
    QString lastRowCut = QStringLiteral("（最后一行不完整，已略去）");
    QString notARecording = QStringLiteral("%s 不是实时数据的录制文件。");
    QString newerRecording = QStringLiteral("%s 由更新版本的程序录制，无法打开。");
    QString badRow = QStringLiteral("录制文件第 %d 行已损坏，无法打开。");
    QString unreadable = QStringLiteral("无法读取 %s（文件不存在、不是普通文件或过大）。");
    QString createFailed = QStringLiteral("无法创建录制文件 %s。");
    QString writeFailed =
        QStringLiteral("无法继续写入 %s（磁盘已满？），录制已停止。已写入的数据保留在文件中。");
    QString exportFailed = QStringLiteral("无法保存图片 %s。");
    QString exportSaved = QStringLiteral("图片已保存到 %s。");
    QString legendSpan = QStringLiteral("时间：%s");
    // The file dialogs' type lists, before their patterns.
    QString recordingFiles = QStringLiteral("实时数据录制");
    QString pictureFiles = QStringLiteral("PNG图片");
    QString allFiles = QStringLiteral("所有文件");
    QString fitFromDrives = QStringLiteral("Fit from &drives...");

    // Takes the text of a language key if it is one of the oscilloscope's; false for any other key.
    bool Apply(std::string_view key, const QString& text);
};

QString WithFileName(const QString& text, const QString& fileName);
QString WithNumber(const QString& text, long long number);

}  // namespace k42::scope
