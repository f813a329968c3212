/*
 * Plays the children of a switch node one after another, each for its hold count in milliseconds,
 * for a set number of loops. m_holdCounts runs beside the child list, and a hold can also mean "as
 * long as the child" or "until the child's tasks have finished". Activation resets loops and slot
 * start and shows the first child; each UpdateTraversal then steps the clock, compares the time
 * spent in the slot with its length and changes child through SetActiveChildIndex. Finished-task
 * notifications do not change the child themselves but set m_advancePending for the next update.
 * The end is reported through onFinishedPlaying, an early deactivation through onAbortPlaying.
 */
#include "AppFramework/Framework/Timelines/ISequence.h"

#include <algorithm>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/PauseResumeVisitor.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

// The scene type id: only a scene's input is switched by a sequence.
constexpr tSceneNodeType kSequenceSceneType = 22;

} // namespace

// Reporting the end is on for a new sequence; the SendOnFinished property can clear the bit.
ISequence::ISequence(const char* name) : ISwitchNode(name) {
    m_subclassWord |= kSendsOnFinished;
}

// The hold counts are not copied here; Clone sets them once the children are in place.
ISequence::ISequence(const ISequence& other)
    : ISwitchNode(other), MTimebasedNode(other), m_seqFlags(other.m_seqFlags),
      m_loopsRemaining(other.m_loopsRemaining), m_numberOfLoops(other.m_numberOfLoops),
      m_totalTime(other.m_totalTime), m_segmentStartMs(other.m_segmentStartMs), m_finished(other.m_finished),
      m_advancePending(other.m_advancePending), m_onEndDelegate(other.m_onEndDelegate) {}

const ISceneGNodeClassDescription& ISequence::GetClassInfoS() {
    return NodeClasses::ISequence;
}

ISceneGNode* ISequence::Clone() const {
    auto* copy = new ISequence(*this);
    cloneChildren(copy);
    // The copy starts from the initial index, not from the child the source is showing now, and
    // has no active child if that index lies beyond its children.
    copy->m_activeIndex = m_initialIndex < copy->GetNumChildren() ? m_initialIndex : -1;
    // Replaces the whole list after the children are cloned, so nothing that cloning put there
    // remains, and computes the copy's total anew.
    copy->SetHoldCounts(static_cast<unsigned int>(m_holdCounts.size()), m_holdCounts.data());
    return copy;
}

// Records.

void ISequence::Write(Storage& out) {
    ISwitchNode::Write(out);
    // Read takes the fields in this same order. The total is written as unsigned, so an unknown
    // total of -1 is stored with all bits set.
    out << static_cast<uint32_t>(m_totalTime) << m_numberOfLoops << m_seqFlags
        << static_cast<uint32_t>(m_holdCounts.size());
    for (uint32_t hold : m_holdCounts)
        out << hold;
}

void ISequence::Read(FileBase* file, Storage& in) {
    ISwitchNode::Read(file, in);
    m_pauseState = kRunning;
    m_startState = kNotStarted;
    m_currentTime = m_startTime = m_pauseStartTime = 0.0f;
    // The stored total is read just to step over it; recomputeTotal derives it again from the
    // holds and loops.
    uint32_t storedTotal = 0, count = 0;
    int32_t loops = 0;
    in >> storedTotal >> loops >> m_seqFlags >> count;
    // Every value takes at least one byte: a count beyond the bytes left cannot be real.
    if (count > in.Remaining())
        throw IException(IException::kOutOfRange, "Sequence hold counts larger than their data");
    std::vector<uint32_t> holds;
    holds.reserve(Storage::reserveFor(count, sizeof(uint32_t)));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t hold;
        in >> hold;
        holds.push_back(hold);
    }
    m_numberOfLoops = loops;
    // Depends on the base record having been read, since the holds are matched to the child count.
    const size_t children = static_cast<size_t>(GetNumChildren());
    if (holds.size() != children) {
        // One hold count per child: cut or padded with zeros (a list without children is cut to nothing
        // rather than failing the load).
        holds.resize(children, 0);
        SetHoldCounts(static_cast<unsigned int>(holds.size()), holds.data());
    } else {
        m_holdCounts = std::move(holds);
    }
    // A loaded sequence is unstarted: all loops remain and no slot has begun. With 0 loops it
    // counts as finished from the start, and no notification is sent for that.
    m_loopsRemaining = m_numberOfLoops;
    m_segmentStartMs = -1;
    m_startTime = 0.0f;
    m_finished = m_numberOfLoops == 0;
    recomputeTotal();
}

void ISequence::OnReadMapBasedMembers(const VDictionary& members) {
    ISwitchNode::OnReadMapBasedMembers(members);
    tryFetchMapBasedString(members, "onEndDelegate", m_onEndDelegate);
}

void ISequence::OnWriteMapBasedMembers(VDictionary& members) {
    ISwitchNode::OnWriteMapBasedMembers(members);
    putMapBasedString("onEndDelegate", m_onEndDelegate, members);
}

void ISequence::Fixup(FileBase* fb) {
    ISwitchNode::Fixup(fb);
    // For formats up to 0x9003F the method prefix becomes the end delegate, replacing whatever the
    // read left there.
    if (NodeProps::formatVersionOf(fb) <= 0x9003F)
        m_onEndDelegate = GetMethodPrefix();
}

void ISequence::Dump(int indent) {
    for (ISceneGNode* child : GetChildren())
        if (child != nullptr)
            child->Dump(indent + 2);
}

void ISequence::Visit(IVisitor& visitor) {
    visitor.Visit_ISequence(*this);
}

// Hold counts and the total.

void ISequence::recomputeTotal() {
    // Holds of 500 and 1500 with 3 loops give 6000. Endless play (a negative loop count) gives the
    // sum of one pass, 0 loops give 0, and a single child-length hold makes the total -1, meaning
    // that it is not known in advance.
    uint32_t sum = 0; // signed 32-bit arithmetic, wrapping as the stored form does
    for (uint32_t hold : m_holdCounts) {
        if (hold == kHoldChildLength) {
            m_totalTime = -1;
            return;
        }
        sum += hold;
    }
    if (m_numberOfLoops >= 0)
        sum *= static_cast<uint32_t>(m_numberOfLoops);
    m_totalTime = static_cast<int32_t>(sum);
}

// Both -1 and the count itself mean the last entry: with 3 holds, -1 and 3 read index 2, while 4
// reads as 0. An empty list also gives 0.
unsigned int ISequence::GetHoldCount(int index) const {
    const int count = static_cast<int>(m_holdCounts.size());
    if (index == -1 || index == count)
        index = count - 1;
    if (index < 0 || index >= count)
        return 0;
    return m_holdCounts[static_cast<size_t>(index)];
}

// Takes the index as GetHoldCount does and ignores one out of range. Unlike SetHoldCounts, it
// announces no property change.
void ISequence::SetHoldCount(int index, unsigned int holdCount) {
    const int count = static_cast<int>(m_holdCounts.size());
    if (index == -1 || index == count)
        index = count - 1;
    if (index < 0 || index >= count)
        return;
    m_holdCounts[static_cast<size_t>(index)] = holdCount;
    // The whole total, loops included, as after every other change.
    recomputeTotal();
}

// A null `values` empties the list whatever `count` says. The count is not checked against the
// children; slotHoldIndex copes with a shorter list.
void ISequence::SetHoldCounts(unsigned int count, const unsigned int* values) {
    m_holdCounts.assign(values, values + (values != nullptr ? count : 0));
    recomputeTotal();
    onPropertyChanged(&g_PropDef_HoldCounts);
}

// Also restarts the timing: the next update that moves the clock begins the current slot afresh,
// with the active child unchanged. Zero loops mark the sequence finished without any notification;
// another value makes it playable again.
void ISequence::SetNumberOfLoops(int loops) {
    m_numberOfLoops = loops;
    m_loopsRemaining = loops;
    m_segmentStartMs = -1;
    m_startTime = 0.0f;
    m_finished = loops == 0;
    recomputeTotal();
}

void ISequence::SetOnEndDelegate(const QXString<char>& name) {
    m_onEndDelegate = name;
    onPropertyChanged(&g_PropDef_OnEndDelegate);
}

void ISequence::WriteHoldCountList(const std::vector<unsigned int>& list, MemStorage& storage) {
    storage << static_cast<int>(list.size());
    for (unsigned int value : list)
        storage << value;
}

// The list is emptied first, so a count of zero or less yields an empty list rather than an error.
void ISequence::ReadHoldCountList(MemStorage& storage, std::vector<unsigned int>& list) {
    list.clear();
    int count = 0;
    storage >> count;
    if (count <= 0)
        return;
    if (static_cast<uint64_t>(count) > storage.Remaining())
        throw IException(IException::kOutOfRange, "Hold-count list larger than its data");
    list.reserve(Storage::reserveFor(static_cast<uint64_t>(count), sizeof(unsigned int)));
    for (int i = 0; i < count; ++i) {
        unsigned int value;
        storage >> value;
        list.push_back(value);
    }
}

// Children.

bool ISequence::InsertChild(ISceneGNode* node, int index) {
    // Without a given hold the child gets 0, a slot that is over as soon as it is reached.
    return InsertChild(node, index, 0);
}

bool ISequence::InsertChild(ISceneGNode* node, int index, unsigned int holdCount) {
    if (!ISwitchNode::InsertChild(node, index))
        return false;
    // The base insert runs first, so a refused child leaves the holds alone, and this count
    // includes the new child. A hold of 300 inserted at 1 into 100, 200 gives 100, 300, 200; a
    // negative or too large index appends it.
    const int children = GetNumChildren();
    if (index < 0 || index >= children || static_cast<size_t>(index) > m_holdCounts.size())
        m_holdCounts.push_back(holdCount);
    else
        m_holdCounts.insert(m_holdCounts.begin() + index, holdCount);
    recomputeTotal();
    return true;
}

bool ISequence::RemoveChild(int index, bool releaseResourceId) {
    if (!ISwitchNode::RemoveChild(index, releaseResourceId))
        return false;
    // Keeps the holds in step with the children. An index that is negative or beyond the list
    // takes away the last hold.
    if (!m_holdCounts.empty()) {
        const size_t at = index < 0 || static_cast<size_t>(index) >= m_holdCounts.size()
                              ? m_holdCounts.size() - 1
                              : static_cast<size_t>(index);
        m_holdCounts.erase(m_holdCounts.begin() + static_cast<std::ptrdiff_t>(at));
    }
    recomputeTotal();
    return true;
}

bool ISequence::SetActiveChildIndex(int index, bool force) {
    // Cleared even if the index is then refused. It has to come before the new child is activated,
    // because a notification arriving during that activation may set it again for the new slot.
    m_advancePending = false;
    if (index < -1 || index >= GetNumChildren())
        return false;
    ISceneGNode* old = GetActiveChild();
    m_activeIndex = index;
    ISceneGNode* now = GetActiveChild();
    // Choosing the same child again without `force` does not switch it off and on, so a looping
    // sequence with one child keeps that child active across loops.
    if (old == now && !force)
        return true;
    if (old != nullptr && old->IsActive()) {
        m_deactivating = true;
        old->onActiveTraversal(false);
        m_deactivating = false;
    }
    // Reset between the two activations: tasks still owed by the old child must not hold up the
    // new slot, and whatever the new child adds to the count while it becomes active must survive.
    if (GetSyncFinishedCnt() != 0)
        SetSyncFinishedCnt(0);
    // The child follows the sequence's own state, so changing the index of an inactive sequence
    // does not start the child.
    if (now != nullptr && now->IsActive() != IsActive())
        now->onActiveTraversal(IsActive());
    OnBoundsChanged();
    onPropertyChanged(&g_PropDef_ActiveIndex);
    onPropertyChanged(&g_PropDef_ActiveNode);
    return true;
}

// The order of the tests matters: DecrementSync changes the count and must run whenever one is
// outstanding, whatever kind of slot is active, but not at zero. The slot is marked as over only
// if it waits for sync; the change itself is left to UpdateTraversal.
bool ISequence::receivedTaskFinishedNotification(ChildNotification&) {
    if (GetSyncFinishedCnt() != 0 && DecrementSync() == 0 &&
        GetHoldCount(slotHoldIndex()) == kHoldWaitForSync && !m_holdCounts.empty())
        m_advancePending = true;
    return false;
}

// Timing.

int ISequence::slotHoldIndex() const {
    // With fewer holds than children the last hold serves the rest: 2 holds and active child 3
    // give index 1. An empty list gives -1, which the readers of the holds take as a length of 0.
    const int count = static_cast<int>(m_holdCounts.size());
    return m_activeIndex >= 0 && m_activeIndex < count ? m_activeIndex : count - 1;
}

// Gives the length of a slot in milliseconds. A child-length hold asks the child each time, so the
// answer can change while it plays; a missing child counts as 0. A slot that waits for sync is
// empty if nothing is outstanding when it starts.
uint32_t ISequence::slotLength(int h, int child, bool atSlotStart) const {
    // An empty list (or a slot beyond it) reads as 0.
    const uint32_t hold =
        h >= 0 && static_cast<size_t>(h) < m_holdCounts.size() ? m_holdCounts[static_cast<size_t>(h)] : 0;
    if (hold == kHoldChildLength) {
        const ISceneGNode* node = GetNthChild(child);
        return node != nullptr ? node->GetTotalTime() : 0;
    }
    if (hold == kHoldWaitForSync && atSlotStart && GetSyncFinishedCnt() == 0)
        return 0;
    return hold;
}

bool ISequence::lastChildActive() const {
    return GetNumChildren() > 0 && m_activeIndex == GetNumChildren() - 1;
}

void ISequence::updateActiveChild(const IUpdateContext& ctx) {
    if (ISceneGNode* child = GetActiveChild())
        child->UpdateTraversal(ctx);
}

void ISequence::UpdateTraversal(const IUpdateContext& ctx) {
    // After the end the base class goes on updating, so the child shown last does not freeze.
    if (m_finished) {
        ISwitchNode::UpdateTraversal(ctx);
        return;
    }
    // With nothing to play, the first update reports the end instead of waiting for time to pass.
    if (m_activeIndex == -1 || GetNumChildren() == 0 || m_numberOfLoops == 0) {
        onFinishedPlaying();
        return;
    }
    if (m_pauseState == kPaused)
        return;
    const float before = GetCurrentTime();
    // Steps the clock. If time did not move and the sequence has not just started, no slot can
    // have ended and the rest is skipped.
    const bool started = onUpdateTraversal(ctx.m_time);
    const float after = GetCurrentTime();
    if (m_pauseState != kRunning)
        updateActiveChild(ctx); // the pause has just taken effect: the child's last update
    if ((!started && before == after) || m_pauseState != kRunning)
        return;

    const int32_t now = static_cast<int32_t>(after * 1000.0f);
    // -1 means that no slot has begun; the first update after activation becomes the start of the
    // first slot.
    if (m_segmentStartMs == -1)
        m_segmentStartMs = now;
    const int holdCount = static_cast<int>(m_holdCounts.size());
    int h = slotHoldIndex();
    // A pending advance makes the length equal to the time already spent, so the test below finds
    // the slot over and exact timing starts the next slot at this very moment.
    uint32_t length =
        m_advancePending ? static_cast<uint32_t>(now - m_segmentStartMs) : slotLength(h, h, false);
    if (static_cast<uint32_t>(now - m_segmentStartMs) < length) {
        updateActiveChild(ctx);
        return;
    }

    // The slot has ended: at most one change per child in this update.
    const int children = GetNumChildren();
    // Runs once per slot change, so that a late update can step over several short slots.
    for (int changes = 0;;) {
        // A slot begun at 1000 with length 500 and first seen over at 1530 hands on 1500 with
        // exact timing, so the next slot is already 30 ms old. Otherwise the next slot starts at
        // 1530 and the delay adds up.
        const int32_t nextStart = (m_seqFlags & kExactTiming)
                                      ? static_cast<int32_t>(static_cast<uint32_t>(m_segmentStartMs) + length)
                                      : now;
        int index = m_activeIndex;
        if (index < children - 1) {
            // The outgoing child gets a last update, and that update may itself end the sequence,
            // hence the check before moving on.
            updateActiveChild(ctx);
            if (m_finished) {
                m_advancePending = false;
                break;
            }
            ++index;
            if (h < holdCount - 1)
                ++h;
        } else if (m_loopsRemaining == -1) {
            index = h = 0;
        } else if (m_loopsRemaining == 0) {
            m_advancePending = false;
            onFinishedPlaying();
            break;
        } else if (--m_loopsRemaining > 0) {
            index = h = 0;
        } else {
            m_advancePending = false;
            if (!m_finished)
                onFinishedPlaying();
            break;
        }
        m_advancePending = false;
        m_segmentStartMs = nextStart;
        SetActiveChildIndex(index, false);
        // Asked only after the change, because the new child may register its tasks while becoming
        // active, and a waiting slot is empty if it registered none.
        length = slotLength(h, index, true);
        ++changes;
        // The limit on changes keeps an endless loop of zero-length slots from spinning here:
        // three such children allow three changes per update.
        if (changes >= children || static_cast<uint32_t>(now - m_segmentStartMs) < length ||
            m_pauseState != kRunning)
            break;
    }
    // Updates the child now showing. The end handler or a listener may have deactivated the
    // sequence above, and then its child must not be updated.
    if (IsActive())
        updateActiveChild(ctx);
}

// Returns milliseconds, with kHoldChildLength standing for "not known yet". A total that depends
// on children or on update delays is given only once the last child is active, when the earlier
// slots are behind it.
uint32_t ISequence::GetTotalTime() const {
    if (m_seqFlags & kNoLength)
        return 0;
    // Endless play is measured as a single pass.
    const uint32_t loops = m_numberOfLoops < 0 ? 1u : static_cast<uint32_t>(m_numberOfLoops);
    if (m_totalTime == -1) {
        if (!lastChildActive())
            return kHoldChildLength;
        uint32_t sum = 0;
        for (size_t i = 0; i < m_holdCounts.size(); ++i) {
            uint32_t hold = m_holdCounts[i];
            if (hold == kHoldChildLength) {
                const ISceneGNode* child = GetNthChild(static_cast<int>(i));
                hold = child != nullptr ? child->GetTotalTime() : 0;
                // One child of unknown length makes the whole sum unknown.
                if (hold == kHoldChildLength)
                    return kHoldChildLength;
            }
            sum += hold;
        }
        return sum * loops;
    }
    if ((m_seqFlags & kExactTiming) || m_totalTime == 0)
        return static_cast<uint32_t>(m_totalTime);
    if (m_startTime == 0.0f || m_finished || m_numberOfLoops == -1)
        return static_cast<uint32_t>(m_totalTime);
    if (!lastChildActive())
        return kHoldChildLength;
    // Without exact timing the slots drift, so the real start of the current slot replaces the
    // planned time before it. In a single pass whose last slot of 500 began at 2080 instead of
    // 2000, the result is 2580.
    uint32_t sum = static_cast<uint32_t>(m_segmentStartMs);
    for (size_t i = static_cast<size_t>(std::max(m_activeIndex, 0)); i < m_holdCounts.size(); ++i)
        sum += m_holdCounts[i];
    return sum * loops;
}

// Follows GetTotalTime but fills gaps with guesses. A hold that is negative as a signed number is
// replaced by the child's own guess, or by 2000 ms if that is negative too: 500 plus such a hold
// gives 1700 for a child guessing 1200 and 2500 for one without an answer.
uint32_t ISequence::GetTotalTimeBestGuess() const {
    if (m_seqFlags & kNoLength)
        return 0;
    const uint32_t loops = m_numberOfLoops < 0 ? 1u : static_cast<uint32_t>(m_numberOfLoops);
    auto guessedSum = [&]() -> uint32_t {
        uint32_t sum = 0;
        for (size_t i = 0; i < m_holdCounts.size(); ++i) {
            uint32_t hold = m_holdCounts[i];
            if (static_cast<int32_t>(hold) < 0) {
                const ISceneGNode* child = GetNthChild(static_cast<int>(i));
                hold = child != nullptr ? child->GetTotalTimeBestGuess() : kHoldChildLength;
                if (static_cast<int32_t>(hold) < 0)
                    hold = 2000;
            }
            sum += hold;
        }
        return sum * loops;
    };
    if (m_totalTime < 0)
        return lastChildActive() ? guessedSum() : kHoldChildLength;
    if ((m_seqFlags & kExactTiming) || m_totalTime == 0)
        return static_cast<uint32_t>(m_totalTime);
    if (m_startTime == 0.0f || m_finished || m_numberOfLoops == -1)
        return static_cast<uint32_t>(m_totalTime);
    if (!lastChildActive())
        return kHoldChildLength;
    return guessedSum();
}

// Finishing, aborting, activation.

void ISequence::enableSceneInput(bool enabled) {
    // Takes effect only for sequences flagged to block input and in mode 0. Activation switches
    // the input off; both ways out, finishing and aborting, must switch it on again or the scene
    // would stay without input.
    if (!(m_seqFlags & kNoSceneInput) || ModeProtocol::rt_Mode != 0)
        return;
    FileBase* scene = GetFileBase();
    if (scene != nullptr && scene->GetType() == kSequenceSceneType)
        if (auto* runnable = dynamic_cast<IScene*>(scene))
            runnable->OnEnableInput(enabled);
}

void ISequence::onFinishedPlaying() {
    // Set before anything is called out, so an Abort from the end handler or a listener finds the
    // sequence finished and does not end it a second time.
    m_finished = true;
    enableSceneInput(true);
    FileBase* scene = GetFileBase();
    if (scene != nullptr && scene->IsActive() && !m_onEndDelegate.empty())
        InvokeNodeMethod(m_onEndDelegate, nullptr, NodeProps::NodeValue(this));
    onPropertyChanged(&g_PropDef_Finished);
    onPropertyChanged(&g_PropDef_Completed);
    initiateTaskFinishedNotification(kTaskFinishedReason_Completed, m_onFinishedDelegate);
}

// Sends an abort notification in place of the completed one and leaves m_finished false. The end
// handler runs only if the flag asks for it, the caller allows it and the scene is active. Outside
// mode 0 nothing happens, not even the notification.
void ISequence::onAbortPlaying(bool invokeEndHandler) {
    if (ModeProtocol::rt_Mode != 0)
        return;
    enableSceneInput(true);
    FileBase* scene = GetFileBase();
    if ((m_seqFlags & kEndHandlerOnAbort) && invokeEndHandler && scene != nullptr && scene->IsActive() &&
        !m_onEndDelegate.empty())
        InvokeNodeMethod(m_onEndDelegate, nullptr, NodeProps::NodeValue(this));
    ChildNotification n(this, ChildNotification::kTaskAborted);
    SendChildNotification(n);
}

// Despite the name this ends the sequence as completed: the end handler runs and listeners get the
// completed reason. The abort notification comes from deactivation alone.
void ISequence::Abort() {
    if (!m_finished)
        onFinishedPlaying();
}

void ISequence::onActiveTraversal(bool active) {
    if (active == IsActive())
        return;
    if (!active) {
        // Done while the sequence still counts as active, since that state is passed on as
        // permission for the end handler. The child is switched off before the sequence itself.
        if (!m_finished)
            onAbortPlaying(IsActive());
        if (ISceneGNode* child = GetActiveChild())
            if (child->IsActive())
                child->onActiveTraversal(false);
        ISceneGNode::onActiveTraversal(false);
        return;
    }
    // The own state comes first because SetActiveChildIndex gives the child whatever state the
    // sequence has at that moment.
    ISceneGNode::onActiveTraversal(true);
    if (DoesSendOnFinished()) {
        ChildNotification n(this, ChildNotification::kTaskUnderWay);
        SendChildNotification(n);
        SetSyncFinishedCnt(0);
    }
    RequestStart();
    m_finished = false;
    m_advancePending = false;
    m_loopsRemaining = m_numberOfLoops;
    m_segmentStartMs = -1;
    enableSceneInput(false);
    const int children = GetNumChildren();
    // With 0 loops no child is shown, and the index of -1 makes the next update report the end. If
    // index 0 is already set, the child is activated directly, because SetActiveChildIndex would
    // see no change and return.
    if (m_numberOfLoops == 0 && children > 0) {
        if (ISceneGNode* child = GetActiveChild())
            if (child->IsActive())
                child->onActiveTraversal(false);
        m_activeIndex = -1;
    } else if (m_activeIndex == 0) {
        // Every activation starts at the first child, whatever index the switch was authored with.
        if (ISceneGNode* first = GetNthChild(0))
            if (!first->IsActive())
                first->onActiveTraversal(true);
    } else {
        SetActiveChildIndex(0, false);
    }
    // If the first child has registered no tasks, a waiting slot would get no notification to end
    // it, so it is marked as over here. This must follow the activation of the child, which fills
    // the count, and SetActiveChildIndex, which clears the flag.
    if (GetSyncFinishedCnt() == 0 && children > 0 && !m_holdCounts.empty() &&
        m_holdCounts[static_cast<size_t>(slotHoldIndex())] == kHoldWaitForSync)
        m_advancePending = true;
    // An empty sequence already reports completion on activation.
    if (children == 0 && DoesSendOnFinished()) {
        onPropertyChanged(&g_PropDef_Completed);
        onPropertyChanged(&g_PropDef_Finished);
        initiateTaskFinishedNotification(kTaskFinishedReason_Completed, m_onFinishedDelegate);
    }
}

void ISequence::onRequestedPause(float now) {
    // The meaning of the first argument depends on the second: the moment of pausing with true,
    // the length of the pause in seconds with false.
    PauseResumeVisitor visitor(now, true);
    Visit(visitor);
}

void ISequence::onEndPause(float pausedSeconds) {
    PauseResumeVisitor visitor(pausedSeconds, false);
    Visit(visitor);
}

// Properties.

unsigned int ISequence::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    auto add = [&](const IVariant& v) {
        out.emplace_back(nullptr, info, v);
        return 1u;
    };
    // Two properties share one state, which is why onFinishedPlaying announces both.
    if (info == &g_PropDef_Finished || info == &g_PropDef_Completed)
        return add(IVariant(m_finished));
    if (info == &g_PropDef_NumberOfLoops)
        return add(IVariant(m_numberOfLoops));
    // Goes through GetTotalTime instead of the stored sum, so the value can change while the
    // sequence plays.
    if (info == &g_PropDef_TotalTime)
        return add(IVariant(GetTotalTime()));
    if (info == &g_PropDef_SeqFlags)
        return add(IVariant(m_seqFlags));
    if (info == &g_PropDef_HoldCounts) {
        // The property value is the byte form of WriteHoldCountList, which Set reads back with
        // ReadHoldCountList.
        MemStorage bytes(true);
        WriteHoldCountList(m_holdCounts, bytes);
        return add(IVariant(bytes.m_buffer));
    }
    if (info == &g_PropDef_SendOnFinished)
        return add(IVariant(DoesSendOnFinished()));
    if (info == &g_PropDef_OnEndDelegate)
        return add(IVariant(m_onEndDelegate));
    return ISwitchNode::Get(info, out, as);
}

unsigned int ISequence::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    // A property handled here moves the iterator on by one and returns 1; any other is passed to
    // the base class with the iterator untouched.
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    const IVariant& value = it->value;
    if (info == &g_PropDef_NumberOfLoops) {
        SetNumberOfLoops(value.toInt32());
    } else if (info == &g_PropDef_SeqFlags) {
        m_seqFlags = static_cast<uint32_t>(value.toInt32());
    } else if (info == &g_PropDef_HoldCounts) {
        MemStorage bytes(value.toBlob(), false);
        std::vector<unsigned int> list;
        ReadHoldCountList(bytes, list);
        // The list may shrink but not grow: with 3 holds, 5 incoming values are cut to 3, while 2
        // incoming values leave 2 and the last one then serves the remaining children.
        list.resize(std::min(list.size(), m_holdCounts.size()));
        SetHoldCounts(static_cast<unsigned int>(list.size()), list.data());
    } else if (info == &g_PropDef_SendOnFinished) {
        if (value.toBool())
            m_subclassWord |= kSendsOnFinished;
        else
            m_subclassWord &= static_cast<uint16_t>(~kSendsOnFinished);
    } else if (info == &g_PropDef_OnEndDelegate) {
        SetOnEndDelegate(value.toString());
    } else {
        return ISwitchNode::Set(it, end);
    }
    ++it;
    return 1;
}

bool ISequence::Get(VDictionary& out, bool all) {
    GetProp(GetClassInfoS().m_props, out, all);
    return ISceneGNode::Get(out, all);
}

bool ISequence::Set(const VDictionary& in) {
    SetProp(GetClassInfoS().m_props, in);
    return ISceneGNode::Set(in);
}

// IPause

const ISceneGNodeClassDescription& IPause::GetClassInfoS() {
    return NodeClasses::IPause;
}

void IPause::Visit(IVisitor& visitor) {
    visitor.Visit_IPause(*this);
}
