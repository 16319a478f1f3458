/*
 * Requests the meta class description of each listed dialog class at start-up. The base classes
 * DlgNode, DlgChild and DlgCondition are not listed themselves.
 */
#include "dlg/DlgRegistration.h"

#include "dlg/Dlg.h"
#include "dlg/DlgChild.h"
#include "dlg/DlgCondition.h"
#include "dlg/DlgNode.h"
#include "dlg/DlgObjectProps.h"
#include "resources/cache/Handle.h"

namespace Meta {

namespace {
// The fold over the comma operator runs left to right, so the order of the template arguments is
// the order of the requests; the results are dropped.
template <class... T>
void Describe()
{
    (GetMetaClassDescription<T>(), ...);
}
} // namespace

void RegisterDialogClasses()
{
    Describe<Dlg, Handle<Dlg>>();
    Describe<DlgChoice, DlgChoicesChildPre, DlgChoicesChildPost, DlgConditionalCase, DlgConditionInput,
             DlgConditionRule, DlgConditionTime, DlgFolderChild, DlgNodeChoices, DlgNodeConditional, DlgNodeChore,
             DlgNodeExchange, DlgNodeExit, DlgNodeIdle, DlgNodeJump, DlgNodeLogic, DlgObjectProps, DlgNodeScript,
             DlgNodeSequence, DlgNodeSequence::Element, DlgNodeStart, DlgNodeText, DlgNodeWait>();
}

} // namespace Meta
