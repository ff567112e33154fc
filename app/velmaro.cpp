// The viewer: one main window; "velmaro FILE" opens FILE once the window is shown.
#include "QuitOnSignals.h"
#include "UMain.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QuitOnSignals(&app);
    TForm1 form;
    form.show();
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1) {
        const std::string fileName = QFile::encodeName(QFileInfo(args.at(1)).absoluteFilePath()).toStdString();
        QTimer::singleShot(0, &form, [&form, fileName] { form.Guarded([&] { form.OpenFile(fileName); }); });
    }
    return QApplication::exec();
}
