#include "look/file_choice.hpp"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace k42::look {

namespace {

// The columns of Qt's file list whose texts Qt writes in the system's locale.
constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 3;

// The file list as Qt shows it, but with the sizes and the modification dates written in the dialog's
// locale.
class LocaleFileList final : public QIdentityProxyModel {
  public:
    LocaleFileList(const QLocale& locale, QObject* parent) : QIdentityProxyModel(parent), locale_(locale) {}

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files ||
            (index.column() != kSizeColumn && index.column() != kDateColumn))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == kDateColumn)
            return locale_.toString(files->lastModified(source), QLocale::ShortFormat);
        // Folders have no size of their own.
        if (files->isDir(source)) return QString();
        return locale_.formattedDataSize(files->size(source));
    }

  private:
    QLocale locale_;
};

}  // namespace

QString FileFilter(const QString& name, const QString& patterns) {
    return name + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

void FollowProgramLanguage(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLocale(QLocale());
    dialog.setProxyModel(new LocaleFileList(QLocale(), &dialog));
}

std::optional<std::filesystem::path> ChooseFile(QWidget* parent, const std::filesystem::path& start,
                                                const QStringList& filters, FileChoiceMode mode) {
    QFileDialog dialog(parent, QString(), QString::fromStdU16String(start.u16string()));
    dialog.setNameFilters(filters);
    dialog.setAcceptMode(mode == FileChoiceMode::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(mode == FileChoiceMode::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    FollowProgramLanguage(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdU16String());
}

}  // namespace k42::look
