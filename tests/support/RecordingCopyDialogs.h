#pragma once
// A CopyDialogLauncher for page tests: records which dialog a page opened and with what.
#include "raid/pages/CopyDialogLauncher.h"

#include <string>
#include <vector>

namespace kov::test {

class RecordingCopyDialogs final : public CopyDialogLauncher {
public:
    struct Call {
        std::string dialog; // "MirrorDuplicate", "StripeSplit", "Rebuild"
        CreateRequest request;
        int arrayIndex = -1;
        const void* page = nullptr;
    };

    void RunMirrorDuplicate(const CreateRequest& request, CreatePageHooks* createPage) override {
        calls.push_back({"MirrorDuplicate", request, -1, createPage});
    }
    void RunStripeSplit(const CreateRequest& request, CreatePageHooks* createPage) override {
        calls.push_back({"StripeSplit", request, -1, createPage});
    }
    void RunRebuild(int arrayIndex, DeletePageHooks* deletePage) override {
        calls.push_back({"Rebuild", CreateRequest{}, arrayIndex, deletePage});
    }

    std::vector<Call> calls;
};

} // namespace kov::test
