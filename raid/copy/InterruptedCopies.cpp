/*
 * Walks the journals of a store once and turns each one whose copy is not running into a message
 * or a yes/no question. Loading and then checking against the inventory decide which, and the step
 * that fails supplies the reason shown. Only a Yes reaches the finish callback; nothing here
 * changes or deletes a journal itself.
 */
#include "raid/copy/InterruptedCopies.h"

#include "raid/copy/JournalMark.h"
#include "raid/copy/JournalTexts.h"
#include "raid/copy/RebuildFormat.h"
#include "raid/pages/CreateMessages.h"

namespace kov {

int OfferInterruptedCopies(const RaidInventory& inventory, const JournalStore& store,
                           MessageBox& box,
                           const std::function<void(const InterruptedCopy&)>& finish) {
    int finished = 0;
    for (const auto& file : store.list()) {
        if (journalRunning(file))
            continue; // not cut short: its copy goes on in another program
        std::string error;
        const auto journal = JournalStore::load(file, error);
        std::string why;
        const auto target =
            journal ? CheckJournal(inventory, *journal, why) : std::optional<ResumeTarget>();
        const std::string name = file.filename().string();
        if (!target) {
            const std::string what = journal ? DescribeJournal(*journal) : name;
            if (!journal)
                why = error.substr(error.find(": ") + 2);
            box.show(
                {FormatText(journal_text::kCannotFinish, what.c_str(), why.c_str(), name.c_str()),
                 kProgramCaption, MsgButtons::Ok, MsgIcon::Exclamation, nullptr});
            continue;
        }
        if (box.show({FormatText(journal_text::kFinishQuestion, DescribeJournal(*journal).c_str()),
                      kConfirmCaption, MsgButtons::YesNo, MsgIcon::Exclamation, nullptr}) !=
            MsgAnswer::Yes)
            continue;
        // Called inside the loop, so the next journal is loaded and checked only after this call
        // has returned.
        finish({file, *journal, *target});
        ++finished;
    }
    return finished;
}

} // namespace kov
