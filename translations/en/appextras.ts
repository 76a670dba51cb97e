<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>appextras</name>
    <message>
        <source>键盘快捷键</source>
        <translation>Keyboard Shortcuts</translation>
    </message>
    <message>
        <source>通用</source>
        <translation>General</translation>
    </message>
    <message>
        <source>新建项目</source>
        <translation>New Project</translation>
    </message>
    <message>
        <source>搜索</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>切换视图（表格、分镜板等）</source>
        <translation>Switch view (table, storyboard, …)</translation>
    </message>
    <message>
        <source>回到项目库</source>
        <translation>Back to Library</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>显示 / 隐藏侧边栏</source>
        <translation>Show / hide sidebar</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>重做</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>表格</source>
        <translation>Table</translation>
    </message>
    <message>
        <source>加镜头</source>
        <translation>Add Shot</translation>
    </message>
    <message>
        <source>跳到下一格（Shift+Tab 上一格）</source>
        <translation>Next cell (Shift+Tab: previous cell)</translation>
    </message>
    <message>
        <source>画面内容里：在下面新建一镜；镜号、时长里：下一镜同一格</source>
        <translation>In the picture description: add a shot below; in shot number or duration: same cell of the next shot</translation>
    </message>
    <message>
        <source>结束编辑</source>
        <translation>End editing</translation>
    </message>
    <message>
        <source>打开 / 关闭选中镜头的卡片</source>
        <translation>Open / close the selected shot's card</translation>
    </message>
    <message>
        <source>点过参考图格后，粘贴图片为参考图</source>
        <translation>After clicking a reference cell, paste an image as reference</translation>
    </message>
    <message>
        <source>镜头卡片</source>
        <translation>Shot card</translation>
    </message>
    <message>
        <source>上一个 / 下一个镜头</source>
        <translation>Previous / next shot</translation>
    </message>
    <message>
        <source>切换这个镜头的参考图</source>
        <translation>Switch this shot's reference images</translation>
    </message>
    <message>
        <source>关闭（Esc 也可以）</source>
        <translation>Close (Esc works too)</translation>
    </message>
    <message>
        <source>全屏看图</source>
        <translation>Full-screen viewer</translation>
    </message>
    <message>
        <source>上一张 / 下一张</source>
        <translation>Previous / next image</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>%lld 处未同步</source>
        <translation>%lld unsynced</translation>
    </message>
    <message>
        <source>离线</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>同步中</source>
        <translation>Syncing</translation>
    </message>
    <message>
        <source>同步失败</source>
        <translation>Sync failed</translation>
    </message>
    <message numerus="yes">
        <source>%lld 处改动还没传到云端</source>
        <translation>
            <numerusform>%lld change not yet uploaded to the cloud</numerusform>
            <numerusform>%lld changes not yet uploaded to the cloud</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>离线：%lld 处改动会在联网后自动同步</source>
        <translation>
            <numerusform>Offline: %lld change will sync automatically when you're back online</numerusform>
            <numerusform>Offline: %lld changes will sync automatically when you're back online</numerusform>
        </translation>
    </message>
    <message>
        <source>离线：改动会在联网后自动同步</source>
        <translation>Offline: changes will sync automatically when you're back online</translation>
    </message>
    <message>
        <source>已同步到云端</source>
        <translation>Synced to the cloud</translation>
    </message>
    <message>
        <source>正在同步…</source>
        <translation>Syncing…</translation>
    </message>
    <message numerus="yes">
        <source>%lld 处改动还没传到云端，会自动重试；也可以立即同步。</source>
        <translation>
            <numerusform>%lld change hasn't reached the cloud yet. It'll be retried automatically, or you can sync now.</numerusform>
            <numerusform>%lld changes haven't reached the cloud yet. They'll be retried automatically, or you can sync now.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>现在没有网络。%lld 处改动已保存在本机，联网后自动同步。</source>
        <translation>
            <numerusform>No network right now. %lld change is saved on this computer and will sync once you're online.</numerusform>
            <numerusform>No network right now. %lld changes are saved on this computer and will sync once you're online.</numerusform>
        </translation>
    </message>
    <message>
        <source>现在没有网络。改动会先保存在本机，联网后自动同步。</source>
        <translation>No network right now. Changes are saved on this computer first and will sync once you're online.</translation>
    </message>
    <message>
        <source>这个项目的改动都已保存到云端，其他设备和成员能看到最新内容。</source>
        <translation>All changes to this project are saved to the cloud; other devices and members see the latest version.</translation>
    </message>
    <message>
        <source>正在把改动传到云端。</source>
        <translation>Uploading changes to the cloud.</translation>
    </message>
    <message>
        <source>有改动没能传到云端，可以立即同步重试。</source>
        <translation>Some changes couldn't be uploaded. Sync now to try again.</translation>
    </message>
    <message>
        <source>上次同步：%@</source>
        <translation>Last synced: %@</translation>
    </message>
    <message>
        <source>刚刚</source>
        <translation>just now</translation>
    </message>
    <message>
        <source>立即同步</source>
        <translation>Sync Now</translation>
    </message>
    <message>
        <source>界面语言</source>
        <translation>Interface language</translation>
    </message>
    <message>
        <source>不改变项目内容。</source>
        <translation>Doesn't change project content.</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>Follow system</translation>
    </message>
</context>
</TS>
