// The host manager dialog on the offscreen platform: what it shows, the check on Enter (also
// from a cell being edited), Escape, "Accept" and "Cancel".
#include "RemoteApp/TarnRemoteHostManagerUnit.h"
#include "VexLibs/VexNetUtils.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TarnTestFolder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tarntest;

namespace {

class HostManagerDialog : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::make_unique<TestFolder>();
        SetDialogSeam(&dialogs);
        WriteText(folder->Config("RemHostList.host"),
                  "[CLIENT IP ADDRESSES]\r\nClient 0=10.0.0.1\r\nClient 1=192.168.001.008\r\n");
        dialog = std::make_unique<TTarnRemoteHostManagerDlg>(nullptr, mainList);
        dialog->Prepare();
    }
    void TearDown() override {
        dialog.reset();
        SetDialogSeam(nullptr);
        folder.reset();
    }
    void Press(QWidget* target, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }
    std::vector<std::string> Column(int column) const {
        std::vector<std::string> cells;
        for (int row = 0; row <= 32; ++row)
            cells.push_back(dialog->ClientGrid->item(row, column)->text().toStdString());
        return cells;
    }
    static std::vector<std::string> Padded(std::vector<std::string> head) {
        head.resize(33);
        return head;
    }

    std::unique_ptr<TestFolder> folder;
    ScriptedDialogs dialogs;
    RemoteHostList mainList;
    std::unique_ptr<TTarnRemoteHostManagerDlg> dialog;
};

TEST_F(HostManagerDialog, ShowsTheFileAndThisPc) {
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Network Management");
    EXPECT_EQ(dialog->ClientGrid->rowCount(), 33);
    EXPECT_EQ(dialog->ClientGrid->columnCount(), 2);
    EXPECT_EQ(dialog->ClientGrid->columnWidth(0), 64);
    EXPECT_GE(dialog->ClientGrid->columnWidth(1), 87);
    EXPECT_GE(dialog->ClientGrid->columnWidth(1),
              dialog->ClientGrid->fontMetrics().horizontalAdvance("192.168.001.008"));  // no address cut off
    EXPECT_EQ(Column(0), Padded({"Host", "1", "2"}));
    EXPECT_EQ(Column(1), Padded({"IP Address", "010.000.000.001", "192.168.001.008"}));
    EXPECT_FALSE(dialog->ClientGrid->item(1, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(dialog->ClientGrid->item(1, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(dialog->OKBtn->text().toStdString(), "Accept");
    EXPECT_TRUE(dialog->OKBtn->isDefault());
    EXPECT_EQ(dialog->CancelBtn->text().toStdString(), "Cancel");
    EXPECT_EQ(dialog->findChild<QLabel*>("Label1")->text().toStdString(), "Include These Host TARN");
    // The test folder sends to 127.0.0.1, so this PC's address is the loopback interface's.
    EXPECT_EQ(dialog->LabelThisIpAddr->text().toStdString(), "127.0.0.1");
    std::string name;
    ASSERT_TRUE(GetLocalHostName(name));
    EXPECT_EQ(dialog->LabelThisPcName->text().toStdString(), name);
}

TEST_F(HostManagerDialog, EnterChecksTheEntriesAndEscapeShowsTheCheckedList) {
    dialog->SetEntryText(1, "10.0.0.5");
    dialog->SetEntryText(2, "");
    dialog->SetEntryText(3, "10.0.0.300");
    dialog->SetEntryText(4, "10.0.0.7");
    Press(dialog->ClientGrid, Qt::Key_Return);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "IP FORMAT");
    EXPECT_EQ(dialogs.messages[0].text, "INVALID HOST IP ADDRESS for host 2.  USE DOT FORM xxx.xxx.xxx.xxx");
    EXPECT_EQ(Column(0), Padded({"Host", "1", "2"}));
    EXPECT_EQ(Column(1), Padded({"IP Address", "10.0.0.5", "10.0.0.7"}));

    // Typed but not checked: Escape puts the dialog's list back.
    dialog->SetEntryText(3, "10.9.9.9");
    Press(dialog->ClientGrid, Qt::Key_Escape);
    EXPECT_EQ(Column(1), Padded({"IP Address", "10.0.0.5", "10.0.0.7"}));
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialog->isVisible() == false);  // the grid's Escape is not the dialog's Cancel
    EXPECT_EQ(dialog->result(), 0);
}

TEST_F(HostManagerDialog, EnterInACellBeingEditedCommitsItAndChecks) {
    dialog->show();
    QTableWidgetItem* cell = dialog->ClientGrid->item(3, 1);
    dialog->ClientGrid->setCurrentItem(cell);  // editing is always on: the editor opens
    auto* editor = dialog->ClientGrid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("letters");
    Press(editor, Qt::Key_Enter);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "INVALID HOST IP ADDRESS for host 3.  USE DOT FORM xxx.xxx.xxx.xxx");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(Column(1), Padded({"IP Address", "010.000.000.001", "192.168.001.008"}));
}

TEST_F(HostManagerDialog, AcceptWritesTheFileAndReloadsTheRemotesList) {
    dialog->SetEntryText(2, "");
    dialog->SetEntryText(5, "172.16.0.9");
    dialog->SetEntryText(6, "255.255.255.255");
    dialog->OKBtn->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "INVALID HOST IP ADDRESS for host 3.  USE DOT FORM xxx.xxx.xxx.xxx");
    EXPECT_EQ(ReadText(folder->Config("RemHostList.host")),
              "[CLIENT IP ADDRESSES]\r\nClient 0=010.000.000.001\r\nClient 1=172.16.0.9\r\n");
    ASSERT_EQ(mainList.count, 2);
    EXPECT_EQ(mainList.ipTexts[1], "172.016.000.009");
    EXPECT_EQ(mainList.hostIds[1], 9u);
}

TEST_F(HostManagerDialog, CancelChangesNothing) {
    const std::string before = ReadText(folder->Config("RemHostList.host"));
    dialog->SetEntryText(1, "10.1.1.1");
    dialog->CancelBtn->click();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(ReadText(folder->Config("RemHostList.host")), before);
    EXPECT_EQ(mainList.count, 0);
}

}  // namespace
