#pragma once
// Language texts: the program names each text of its user interface by number; the
// language module holds the words (its string table carries the same numbers).

// Name, number and, after it, where the text is used.
#define VORLANE_UI_TEXTS(X)                                                   \
    X(QuitRequested, 1)        /* log: Windows ended the message loop */      \
    X(StartBanner, 2)          /* log: the server has started */              \
    X(ProtocolVersionLabel, 3) /* log: "(%s %d, %s %d, %s %d)" labels */      \
    X(ProtocolRevisionLabel, 4)                                               \
    X(ProtocolReleaseLabel, 5)                                                \
    X(TooManyColours, 7) /* fatal: more than 256 colours, 8 follows */        \
    X(ChooseTrueColor, 8)                                                     \
    X(BitmapSlotsExhausted, 12) /* fatal: BITMAPINFO or bitmap brush pool */  \
    X(SourceSlotsExhausted, 13) /* fatal: source DC or pattern brush pool */  \
    X(RootTileFailed, 16)       /* fatal */                                   \
    X(ServerIdsExhausted, 17)   /* fatal */                                   \
    X(FreedIdMissingBefore, 19) /* fatal: "%s %X %s" around the id */         \
    X(FreedIdMissingAfter, 20)                                                \
    X(UnknownKeyEvent, 23)       /* fatal */                                  \
    X(UnknownButtonEvent, 24)    /* fatal */                                  \
    X(EventClientMissing, 25)    /* fatal */                                  \
    X(PointerTraceFailed, 26)    /* fatal */                                  \
    X(AtomTableFailed, 27)       /* fatal */                                  \
    X(EmptySwapSlot, 28)         /* fatal */                                  \
    X(ServerMainReentered, 29)   /* fatal */                                  \
    X(ClientTableFailed, 30)     /* fatal */                                  \
    X(ServerClientFailed, 31)    /* fatal */                                  \
    X(ServerResourcesFailed, 32) /* fatal */                                  \
    X(RootTableFailed, 33)       /* fatal */                                  \
    X(NoScreen, 34)              /* fatal */                                  \
    X(ScratchGcsFailed, 35)      /* fatal */                                  \
    X(DefaultStippleFailed, 36)  /* fatal */                                  \
    X(RootWindowFailed, 37)      /* fatal */                                  \
    X(InputDevicesFailed, 38)    /* fatal */                                  \
    X(SetupBlockFailed, 39)      /* fatal */                                  \
    X(DefaultFontMissing, 40)    /* fatal: "%s '%s'" with the font name */    \
    X(CursorFontMissing, 41)     /* fatal: "%s '%s'" with the font name */    \
    X(NoConnections, 42)         /* fatal */                                  \
    X(TooManyPixmapFormats, 44)  /* fatal */                                  \
    X(SettingsFileMissing, 45)   /* fatal */                                  \
    X(WmSetupFailed, 46)         /* fatal */                                  \
    X(InternalSetupFailed, 47)   /* fatal */                                  \
    X(InternalReadFailed, 48)    /* fatal */                                  \
    X(XdmcpFatal, 49)            /* fatal: "%s: %s" with reason and status */ \
    X(XdmcpNoManager, 50)        /* fatal */                                  \
    X(XdmcpManagerUnknown, 51)   /* fatal: "%s %s" with the name */           \
    X(XdmcpManagerNotIpv4, 52)   /* fatal: "%s %s" with the name */           \
    X(StripPixmapBusy, 54)       /* log */                                    \
    X(NoPooledDc, 55)            /* log */                                    \
    X(PatternBrushFailed, 56)    /* log */                                    \
    X(BackingClipEmpty, 61)      /* log */                                    \
    X(DefaultFontPathFailed, 65) /* log */                                    \
    X(InternalSocketFailed, 66)  /* log */                                    \
    X(ColourDatabaseMissing, 67) /* log: "%s '%s'" with the path */           \
    X(TraceFileFailed, 68)       /* log */                                    \
    X(XdmcpSessionEnded, 69)     /* log: "%s : %s %s" around the reason */    \
    X(XdmcpSessionRestarts, 70)                                               \
    X(XdmcpKeepWaiting, 71)    /* log */                                      \
    X(XdmcpWarning, 72)        /* log: "%s : %s" with the warning */          \
    X(ListenSocketFailed, 73)  /* log */                                      \
    X(ListenBindFailed, 74)    /* log */                                      \
    X(ListenLingerFailed, 75)  /* log */                                      \
    X(ListenFailed, 77)        /* log */                                      \
    X(ClientNotAuthorized, 78) /* log */                                      \
    X(HostFileCaption, 81)     /* box caption */                              \
    X(XdmcpUnwilling, 82)      /* XDMCP reason */                             \
    X(XdmcpNoAnswer, 83)                                                      \
    X(XdmcpSocketFailed, 84)                                                  \
    X(XdmcpBroadcastFailed, 85)                                               \
    X(XdmcpNotifyFailed, 86)                                                  \
    X(XdmcpNoSocketSlot, 87)                                                  \
    X(XdmcpAuthMismatch, 88)                                                  \
    X(XdmcpDeclined, 89)                                                      \
    X(XdmcpFailed, 90)                                                        \
    X(XdmcpSessionGone, 91)                                                   \
    X(MenuCopyWindow, 92) /* Edit popup entries */                            \
    X(MenuCopyArea, 93)                                                       \
    X(MenuCopy, 94)                                                           \
    X(MenuSaveToFile, 95)                                                     \
    X(MenuPaste, 96)                                                          \
    X(MenuLoadFromFile, 97)                                                   \
    X(MenuEditNoAction, 98)                                                   \
    X(SaveDialogTitle, 99)                                                    \
    X(SaveFileFailed, 100) /* log class 2 */                                  \
    X(LoadDialogTitle, 101)                                                   \
    X(LoadFileFailed, 102)        /* log class 2 */                           \
    X(LoadFileMemory, 103)        /* log class 4 */                           \
    X(RemoveReturnsMemory, 104)   /* log class 4 */                           \
    X(AddReturnsMemory, 105)      /* log class 4 */                           \
    X(BitmapCopyMemory, 106)      /* log class 4 */                           \
    X(ClipboardBitmapFailed, 107) /* log class 0 */                           \
    X(MenuArrangeIcons, 108)      /* system menu */                           \
    X(MenuHelpContents, 109)      /* Help popup entries */                    \
    X(MenuHelpNoAction, 110)                                                  \
    X(MenuHelpOnHelp, 111)                                                    \
    X(MenuAbout, 112)                                                         \
    X(MenuHelp, 113)                                                          \
    X(IconDrawMemory, 114)       /* log class 4 */                            \
    X(MaskedIconDrawMemory, 115) /* log class 4 */                            \
    X(DepthVisualChanged, 116)   /* box: 116, 117, depth, 118, visual, 119 */ \
    X(DepthVisualWillUse, 117)                                                \
    X(DepthVisualWithVisual, 118)                                             \
    X(DepthVisualQuestion, 119)                                               \
    X(RestartNeeded, 120) /* box: 120, 121, caption 122 */                    \
    X(RestartQuestion, 121)                                                   \
    X(RestartCaption, 122)                                                    \
    X(NoListener, 123)    /* fatal */                                         \
    X(VisualChanged, 126) /* box: 126, 127, visual, 119 */                    \
    X(VisualWillUse, 127)                                                     \
    X(FontBaseMissing, 145) /* box, caption 146 */                            \
    X(FontBaseCaption, 146)                                                   \
    X(KeymapUnreadable, 152)  /* fatal: "%s <%s>" with the path */            \
    X(ConfigureCaption, 178)  /* caption of the configuration program */      \
    X(MenuViewer, 211)        /* system menu */                               \
    X(MenuEdit, 300)          /* system menu popup */                         \
    X(ChooserHostColumn, 301) /* chooser columns */                           \
    X(ChooserAddressColumn, 302)                                              \
    X(ChooserStatusColumn, 303)                                               \
    X(ViewerCaption, 567)         /* caption of the trace and log viewer */   \
    X(FontServerUnreachable, 650) /* box: "%s \"%s\". \n\n%s", caption 652 */ \
    X(FontServerQuestion, 651)                                                \
    X(FontServerCaption, 652)                                                 \
    X(FontServerRefused, 653) /* fatal */                                     \
    X(NoHostName, 659)        /* fatal */                                     \
    X(ServerCaption, 694)     /* caption of the server's windows */           \
    X(DesktopCaption, 695)    /* caption of the desktop program */            \
    X(FatalErrorPrefix, 696)  /* fatal box: in front of the message */        \
    X(FatalErrorCaption, 697)                                                 \
    X(TraceFilesFailed, 698) /* log */                                        \
    X(TraceWarning1, 709)    /* box: 709 to 712 joined, caption 713 */        \
    X(TraceWarning2, 710)                                                     \
    X(TraceWarning3, 711)                                                     \
    X(TraceWarning4, 712)                                                     \
    X(TraceWarningCaption, 713)                                               \
    X(MenuReset, 714) /* system menu */                                       \
    X(MenuDesktop, 715)                                                       \
    X(MenuConfigure, 716)                                                     \
    X(XdmcpNoManagerAnswer, 720) /* box: "%s\n%s", caption 722 */             \
    X(XdmcpEndQuestion, 721)                                                  \
    X(XdmcpCaption, 722)

enum class UiText : int {
#define VORLANE_UI_TEXT_ENUM(name, number) name = number,
    VORLANE_UI_TEXTS(VORLANE_UI_TEXT_ENUM)
#undef VORLANE_UI_TEXT_ENUM
};

/// The text of that number, valid until five more texts have been loaded; empty when the
/// language module lacks it.
const char* LoadUiText(UiText text);
