// AActivity: the base of the nodes that run something (activity nodes and graph nodes): one follower, a
// save-point type, the visible flag and the activity information. IActivity ("Activity"): the activity node
// proper, whose activity definition's action plays the activity.
#pragma once

#include <cstdint>

#include "Supervisor/Data/IActivityInformation.h"
#include "Supervisor/Model/AActivityDefinition.h"
#include "Supervisor/Model/AGNode.h"

class AActivity : public AGNode {
public:
    enum SavePointType : int32_t {
        kNoSavePoint = 0,
        kIncludeAll = 1,
        kIncludeParent = 2,
        kLogOnly = 3,
        kSaveAllNoLog = 4,
        kParentNoLog = 5,
    };

    static const String cm_strNoSavePoint;
    static const String cm_strIncludeAll;
    static const String cm_strIncludeParent;
    static const String cm_strLogOnly;
    static const String cm_strSaveAllNoLog;
    static const String cm_strParentNoLog;

    // Exact comparison with the texts above; anything else (the empty text included) is kNoSavePoint.
    static SavePointType StringToSavePointType(const String& text);

    ~AActivity() override;
    // Copies the node part, the follower, the save-point type and the visible flag; not the information.
    AActivity& operator=(const AActivity& other);

    // Replaces the follower; true when the new one is not null.
    bool AddFollower(const CountedPointer<AGNode>& follower) override;
    // Clears the follower when `follower` is it (and not null).
    bool RemoveFollower(const CountedPointer<AGNode>& follower) override;
    void RemoveFollowers() override;
    void GetFollowers(NodeList& followers) const override;
    bool canTraverse() const override { return false; }
    bool isActivity() const override { return true; }

    virtual const String& description() const = 0;
    virtual CountedPointer<AActivityDefinition> getBaseDefinition() const = 0;
    // The definition; IException 2 when there is none.
    virtual const AActivityDefinition& getBaseDefinitionRef() const = 0;
    virtual void setBaseDefinition(const CountedPointer<AActivityDefinition>& definition) = 0;
    virtual const String& getActivityName() const = 0;
    virtual bool onDone() = 0;
    // Whether the definition is a stub whose body is not loaded; IException 2 without a definition.
    virtual bool isDeferred() const;

    void setActivityInfo(const CountedPointer<IActivityInformation>& info);
    CountedPointer<IActivityInformation> getActivityInfo() const;
    CountedPointer<AGNode> follower() const;
    SavePointType savePointType() const;
    void setSavePointType(SavePointType type);
    bool visible() const;
    void setVisible(bool visible);

protected:
    explicit AActivity(const char* type) : AGNode(type) {}
    // The stream fields shared by activity and graph nodes after the node part: follower key, save-point
    // type, visible flag and the activity information. A save-point byte above 5 is IException 9218.
    void streamActivityIn(Request& r) const;
    void streamActivityOut(Request& r);
    // Throws IException 2 naming the node.
    [[noreturn]] void throwNoDefinition() const;

    CountedPointer<AGNode> m_follower;
    SavePointType m_savePoint = kNoSavePoint;
    bool m_visible = true;
    CountedPointer<IActivityInformation> m_info;
};

class IActivity : public AActivity {
public:
    IActivity();
    ~IActivity() override;

    const String& description() const override;
    CountedPointer<AActivityDefinition> getBaseDefinition() const override;
    const AActivityDefinition& getBaseDefinitionRef() const override;
    // Null clears; an activity definition becomes the definition with the node's user id; a graph
    // definition is ignored.
    void setBaseDefinition(const CountedPointer<AActivityDefinition>& definition) override;
    // The definition's name, or the node's own without one.
    const String& getActivityName() const override;
    // Logs "ActivityComplete" in the learner log; true.
    bool onDone() override;

    // Sets the definition (null allowed) and gives it the node's user id, 0 included.
    void definition(const CountedPointer<IActivityDefinition>& definition);
    CountedPointer<IActivityDefinition> definition() const;
    void UserId(unsigned userId) override;
    unsigned UserId() const override { return AGNode::UserId(); }
    void forgetOids() override;

    // Without a definition only the node's own assets count.
    bool IsReady() const override;
    bool FetchData(AGData& data, int priority) override;
    void AbortFetch() override;
    bool applyData(AGData& data, bool traversing, IAssetPrediction& prediction) override;

    CountedPointer<AGNode> Traverse(const CountedPointer<AGNode>& previous, bool apply,
                                    bool& failed) override;
    CountedPointer<AGNode> Predict(const CountedPointer<AGNode>& previous, AGData& data,
                                   IAssetPrediction& prediction) override;
    void Execute() override;
    // The node part, follower, save point, visible flag, parameters, values, downloads and the definition
    // (shared); not the information, aliases or asset keys.
    CountedPointer<AGNode> Clone() override;
    void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) override;
    // The node part, the activity fields and the definition reference.
    void streamIn(Request& r) const override;
    void streamOut(Request& r) override;

private:
    CountedPointer<IActivityDefinition> m_definition;
};

class IActivityFactory : public AGNodeFactory {
public:
    static constexpr const char* cm_strType = "Activity";
    CountedPointer<AGNode> Create() const override;
    const char* type() const override { return cm_strType; }
};

// Shown when a walk cannot fetch what the next activity needs, before the learner is logged off: tells the
// learner that the activity cannot start because what it needs could not be had (see
// ActivityFailure): the network's boxes where the network is the cause.
void showNetworkFailureBox(const QXString<char>& activity);
