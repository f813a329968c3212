// The interfaces the course server carries, each made by a function of its own file: it adds its interface
// objects to the server (CourseServer::addInterface), its tables to the state and its dump sections. The
// server calls them in this order when it opens.
#pragma once

class CourseServer;

void addSecurityInterface(CourseServer& server);     // Security_i.cpp: "Security"
void addSupervisorInterface(CourseServer& server);   // Supervisor_i.cpp: "Supervisor"
void addUserStatusInterface(CourseServer& server);   // UserStatus_i.cpp: "UserStatus"
void addSuperLogInterface(CourseServer& server);     // SuperLog_i.cpp: "SuperLog"
void addCachedObjectInterface(CourseServer& server); // CachedObjectProxy_i.cpp: "CachedObjectProxy"
void addEmailInterface(CourseServer& server);        // Email_i.cpp: "Email"
void addProxyInterface(CourseServer& server);        // Proxy_i.cpp: "Proxy"
void addDownloadInterface(CourseServer& server);     // CourseDownload.cpp: "Download" and HTTP
