#pragma once
// What a reload tells the open pages and the main window. The Qt pages implement these; the
// command line registers none.
namespace kov {

class InfoPageHooks {
public:
    virtual ~InfoPageHooks() = default;
    virtual void EnableInfoViews() = 0;
    virtual void ShowPhysicalView() = 0;
};

class CreatePageHooks {
public:
    virtual ~CreatePageHooks() = default;
    virtual void ResetCreatePage() = 0;
};

class DeletePageHooks {
public:
    virtual ~DeletePageHooks() = default;
    virtual void RefreshDeletePage() = 0;
};

class MainSheetHooks {
public:
    virtual ~MainSheetHooks() = default;
    // The check for arrays out of step on one controller; may open the non-sync dialog.
    virtual void CheckNonSync(int controller) = 0;
};

} // namespace kov
