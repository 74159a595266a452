// The user's preferences: values stored by key in domains named after an
// application identifier (kCFPreferencesAnyApplication for values shared by
// all applications). Each domain is a JSON file,
// $XDG_CONFIG_HOME/pelorin/<domain>.json (~/.config when XDG_CONFIG_HOME is
// unset or not absolute). Values may be strings, numbers and data (stored as
// base64); other values are not stored, but those a file holds are kept when
// it is written again, as are keys this program does not know. Set values
// are kept in memory until a synchronize writes them: it rereads the file,
// applies this program's changes over it and replaces the file through a
// temporary file renamed into place, so the last write wins. Reads see the
// file's current content plus this program's unsaved changes.
//
// The file is read as preset files are: only a regular file (or a symbolic
// link to one, which a write goes through, replacing its target), opened
// without blocking, of at most 1 MiB. Anything else (a FIFO, a device, a
// folder, a larger file, a dangling link) reads as empty, with one message
// on standard error, and is never replaced (a synchronize with changes
// fails). A regular file that is not a JSON object is damaged: it reads as
// empty, with a message, and a synchronize first moves it aside (to
// <domain>.json.bad, or .bad.1 and on when that exists), never overwriting
// it.
//
// The user and host qualifiers: the configuration folder is the current
// user's, so kCFPreferencesCurrentUser with either host qualifier names the
// same file; kCFPreferencesAnyUser is not supported (reads give null, writes
// are refused). A domain name that is empty, contains '/' or begins with '.'
// is refused. Thread-safe (a mutex); not for the audio thread.
#pragma once

#include "platform/CoreFoundation/CFBase.h"
#include "platform/CoreFoundation/CFString.h"

using CFPropertyListRef = CFTypeRef;

extern const CFStringRef kCFPreferencesAnyApplication;
extern const CFStringRef kCFPreferencesCurrentApplication;
extern const CFStringRef kCFPreferencesAnyHost;
extern const CFStringRef kCFPreferencesCurrentHost;
extern const CFStringRef kCFPreferencesAnyUser;
extern const CFStringRef kCFPreferencesCurrentUser;

// A new reference to the value of key in the domain, or null.
CFPropertyListRef CFPreferencesCopyValue(CFStringRef key, CFStringRef applicationID,
                                         CFStringRef userName, CFStringRef hostName);

// Sets (or with a null value removes) key in the domain, in memory until the
// next synchronize. Values that are not strings, numbers or data are ignored.
void CFPreferencesSetValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID,
                           CFStringRef userName, CFStringRef hostName);

// Writes the domain's changes to its file (see above); also picks up other
// programs' changes. False when the file cannot be written or is refused.
Boolean CFPreferencesSynchronize(CFStringRef applicationID, CFStringRef userName,
                                 CFStringRef hostName);

// The same, for the current user and any host.
CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID);
void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID);
Boolean CFPreferencesAppSynchronize(CFStringRef applicationID);
