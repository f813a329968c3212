// Node paths: names joined by full stops; "/" starts at the file base's content node, "//" at the file base,
// "./" at the node itself, each "../" one level up, and "G " followed by a name is a global reference. In a
// file base without a content node every path starts with "//", and "/" names nothing.
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

void ISceneGNode::GetNodePath(QXString<char>& out) const {
    const FileBase* fb = GetFileBase();
    if (fb == nullptr) {
        out = QXString<char>("<no parent>/") + (m_name != nullptr ? *m_name : QXString<char>());
        return;
    }
    const ISceneGNode* root = const_cast<FileBase*>(fb)->GetContentNode();
    if (root == this) {
        out = "/";
        return;
    }
    bool underRoot = false;
    for (const ISceneGNode* a = m_parent; a != nullptr; a = a->m_parent)
        if (a == root) {
            underRoot = true;
            break;
        }
    const ISceneGNode* stop = underRoot ? root : fb;
    std::vector<const QXString<char>*> names;
    const ISceneGNode* n = this;
    do {
        names.push_back(n->m_name);
        n = n->m_parent;
    } while (n != nullptr && n != stop);
    out = underRoot ? "/" : "//";
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (it != names.rbegin())
            out += ".";
        if (*it != nullptr)
            out += **it;
    }
}

QXString<char> ISceneGNode::GetPath() const {
    QXString<char> path;
    GetNodePath(path);
    return path;
}

void ISceneGNode::GetRelativePath(QXString<char>& out, ISceneGNode* target) const {
    out.clear();
    if (target == nullptr)
        return;
    QXString<char> p, q;
    GetNodePath(p);
    target->GetNodePath(q);
    if (p == q)
        return;
    // The textual walk below only works between two nodes below the same root (the content node, or the
    // file base outside it). Otherwise the target's own path, which resolves from anywhere in the file, is
    // the answer; the file base itself is reached with "//" (its path names it, but it is nobody's child).
    const FileBase* fb = GetFileBase();
    if (fb == nullptr || fb != target->GetFileBase() || target == fb) {
        out = target == fb ? QXString<char>("//") : q;
        return;
    }
    const bool pOutside = p.compare(0, 2, "//") == 0;
    const bool qOutside = q.compare(0, 2, "//") == 0;
    if (pOutside != qOutside || p == "/" || q == "/" || this == fb) {
        out = q;
        return;
    }
    const size_t n = p.size() < q.size() ? p.size() : q.size();
    // The walk starts after the shared root mark: "/", or "//" for two nodes outside the content node.
    size_t i = 0;
    size_t cut = pOutside ? 2 : 1;
    while (i < n && p[i] == q[i]) {
        if (p[i] == '.')
            cut = i + 1;
        ++i;
    }
    if (i == n) {
        if (p.size() == n && q.size() > n && q[n] == '.')
            cut = n + 1;
        else if (p.size() > n && p[n] == '.')
            cut = n;
    }
    if (cut < n)
        out = "../";
    if (cut < q.size())
        out += q.substr(cut);
    for (size_t k = cut; k < p.size(); ++k)
        if (p[k] == '.')
            out = QXString<char>("../") + out;
}

ISceneGNode* ISceneGNode::GetNodeFromPath(const QXString<char>& path) {
    if (path.empty())
        return this;
    if (path.size() >= 3 && path[0] == 'G' && path[1] == ' ') {
        FileBase* fb = GetFileBase();
        return fb != nullptr ? fb->GetGlobalReference(UniqueString::Get(QXString<char>(path.substr(2))))
                             : nullptr;
    }
    ISceneGNode* current = this;
    size_t pos = 0;
    if (path[0] == '/') {
        FileBase* fb = GetFileBase();
        if (fb == nullptr)
            return nullptr;
        if (path.size() > 1 && path[1] == '/') {
            current = fb;
            pos = 2;
        } else {
            current = fb->GetContentNode();
            if (current == nullptr)
                return nullptr;
            pos = 1;
        }
    } else if (path.compare(0, 2, "./") == 0) {
        pos = 2;
    } else if (path.compare(0, 3, "../") == 0) {
        while (path.compare(pos, 3, "../") == 0) {
            current = current->m_parent;
            if (current == nullptr)
                return nullptr;
            pos += 3;
        }
    } else if (path[0] == '.') {
        return nullptr;
    }
    if (current->GetGroupInterface() == nullptr)
        return nullptr;
    bool first = true;
    while (true) {
        // The first name may also end at "/" ("A/B" from a group finds B inside A).
        size_t end = first ? path.find_first_of("./", pos) : path.find('.', pos);
        if (end == QXString<char>::npos)
            end = path.size();
        if (end == pos)
            return current;
        MGroup* group = current->GetGroupInterface();
        ISceneGNode* found = nullptr;
        for (ISceneGNode* child : group->GetChildren()) {
            const size_t length = end - pos;
            const QXString<char>* name = child->m_name;
            const size_t nameLength = name != nullptr ? name->size() : 0;
            if (nameLength == length && (length == 0 || path.compare(pos, length, *name) == 0)) {
                found = child;
                break;
            }
        }
        if (found == nullptr)
            return nullptr;
        if (end >= path.size())
            return found;
        if (found->GetGroupInterface() == nullptr) {
            QX_LOG(AppLog::kInfo, "UI", "ISceneGNode", "GetNodeFromPath", path << "' is NOT a Group node");
            return nullptr;
        }
        current = found;
        pos = end + 1;
        first = false;
    }
}
