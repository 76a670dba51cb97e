<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>home</name>
    <message>
        <source>早上好</source>
        <translation>Good morning</translation>
    </message>
    <message>
        <source>下午好</source>
        <translation>Good afternoon</translation>
    </message>
    <message>
        <source>晚上好</source>
        <translation>Good evening</translation>
    </message>
    <message>
        <source>夜深了</source>
        <translation>It's late</translation>
    </message>
    <message>
        <source>M 月 d 日 EEEE</source>
        <translation>EEEE, MMMM d</translation>
    </message>
    <message numerus="yes">
        <source>%@ · %lld 个进行中的项目</source>
        <translation>
            <numerusform>%@ · %lld project in progress</numerusform>
            <numerusform>%@ · %lld projects in progress</numerusform>
        </translation>
    </message>
    <message>
        <source>刚刚</source>
        <translation>just now</translation>
    </message>
    <message>
        <source>%lld 分钟前</source>
        <translation>%lld min ago</translation>
    </message>
    <message>
        <source>%lld 小时前</source>
        <translation>%lld h ago</translation>
    </message>
    <message>
        <source>%lld 天前</source>
        <translation>%lld d ago</translation>
    </message>
    <message>
        <source>还没有项目</source>
        <translation>No projects yet</translation>
    </message>
    <message>
        <source>前往项目库，新建你的第一个项目。</source>
        <translation>Go to the project library to create your first project.</translation>
    </message>
    <message>
        <source>前往项目库</source>
        <translation>Go to Library</translation>
    </message>
    <message>
        <source>继续上次</source>
        <translation>Pick Up Where You Left Off</translation>
    </message>
    <message>
        <source>最近项目</source>
        <translation>Recent Projects</translation>
    </message>
    <message>
        <source>查看全部</source>
        <translation>View All</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Continue</translation>
    </message>
    <message numerus="yes">
        <source>%@ · %lld 个镜头 · 上次编辑 %@</source>
        <translation>
            <numerusform>%@ · %lld shot · edited %@</numerusform>
            <numerusform>%@ · %lld shots · edited %@</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%@ · %lld 个镜头</source>
        <translation>
            <numerusform>%@ · %lld shot</numerusform>
            <numerusform>%@ · %lld shots</numerusform>
        </translation>
    </message>
    <message>
        <source>已拍 %lld</source>
        <translation>Filmed %lld</translation>
    </message>
    <message>
        <source>需重拍 %lld</source>
        <translation>Reshoot %lld</translation>
    </message>
    <message>
        <source>待拍 %lld</source>
        <translation>Pending %lld</translation>
    </message>
    <message>
        <source>拍摄进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>即将拍摄</source>
        <translation>Upcoming Shoots</translation>
    </message>
    <message>
        <source>暂无即将拍摄的安排</source>
        <translation>Nothing scheduled yet</translation>
    </message>
    <message>
        <source>未命名项目</source>
        <translation>Untitled Project</translation>
    </message>
    <message>
        <source>未定场地</source>
        <translation>Location TBD</translation>
    </message>
    <message>
        <source>打开项目</source>
        <translation>Open project</translation>
    </message>
    <message>
        <source>待处理 · 有人 @ 你</source>
        <translation>To Do · Mentions</translation>
    </message>
    <message>
        <source>暂时没有人 @ 你</source>
        <translation>No one has mentioned you yet</translation>
    </message>
    <message>
        <source>某成员</source>
        <translation>A member</translation>
    </message>
    <message>
        <source>镜号 %@</source>
        <translation>Shot %@</translation>
    </message>
    <message>
        <source>打开项目并查看评论</source>
        <translation>Open the project and view comments</translation>
    </message>
    <message>
        <source>存储</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>选择灵感板导出的保存位置</source>
        <translation>Choose where to save the idea board export</translation>
    </message>
    <message>
        <source>灵感板导出</source>
        <translation>Idea board export</translation>
    </message>
    <message>
        <source>灵感板导出失败</source>
        <translation>Idea board export failed</translation>
    </message>
    <message>
        <source>原有的文件无法移到废纸篓，导出没有保存。</source>
        <translation>The existing file could not be moved to the trash, so the export was not saved.</translation>
    </message>
    <message>
        <source>导出的文件无法写入所选的位置。</source>
        <translation>The export could not be written to the chosen location.</translation>
    </message>
    <message>
        <source>网络连接出了问题，导出没有完成。</source>
        <translation>The export did not finish because of a network problem.</translation>
    </message>
    <message>
        <source>服务器没有提供导出的文件。</source>
        <translation>The server did not provide the exported file.</translation>
    </message>
    <message>
        <source>导出没有完成。</source>
        <translation>The export did not finish.</translation>
    </message>
    <message>
        <source>好</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>重新加载</source>
        <translation>Reload</translation>
    </message>
    <message>
        <source>页面没有在规定时间内打开，请检查网络后重新加载。</source>
        <translation>The page did not open in time. Check your network and reload.</translation>
    </message>
</context>
</TS>
