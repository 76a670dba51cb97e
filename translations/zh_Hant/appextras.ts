<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_Hant">
<context>
    <name>appextras</name>
    <message>
        <source>键盘快捷键</source>
        <translation>鍵盤快速鍵</translation>
    </message>
    <message>
        <source>通用</source>
        <translation>一般</translation>
    </message>
    <message>
        <source>新建项目</source>
        <translation>新建專案</translation>
    </message>
    <message>
        <source>搜索</source>
        <translation>搜尋</translation>
    </message>
    <message>
        <source>切换视图（表格、分镜板等）</source>
        <translation>切換檢視（表格、分鏡板等）</translation>
    </message>
    <message>
        <source>回到项目库</source>
        <translation>回到專案庫</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>重新整理</translation>
    </message>
    <message>
        <source>显示 / 隐藏侧边栏</source>
        <translation>顯示 / 隱藏側邊欄</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>復原</translation>
    </message>
    <message>
        <source>重做</source>
        <translation>重做</translation>
    </message>
    <message>
        <source>表格</source>
        <translation>表格</translation>
    </message>
    <message>
        <source>加镜头</source>
        <translation>加鏡頭</translation>
    </message>
    <message>
        <source>跳到下一格（Shift+Tab 上一格）</source>
        <translation>跳到下一格（Shift+Tab 上一格）</translation>
    </message>
    <message>
        <source>画面内容里：在下面新建一镜；镜号、时长里：下一镜同一格</source>
        <translation>畫面內容裡：在下面新建一鏡；鏡號、時長裡：下一鏡同一格</translation>
    </message>
    <message>
        <source>结束编辑</source>
        <translation>結束編輯</translation>
    </message>
    <message>
        <source>打开 / 关闭选中镜头的卡片</source>
        <translation>打開 / 關閉選中鏡頭的卡片</translation>
    </message>
    <message>
        <source>点过参考图格后，粘贴图片为参考图</source>
        <translation>點過參考圖格後，貼上圖片為參考圖</translation>
    </message>
    <message>
        <source>镜头卡片</source>
        <translation>鏡頭卡片</translation>
    </message>
    <message>
        <source>上一个 / 下一个镜头</source>
        <translation>上一個 / 下一個鏡頭</translation>
    </message>
    <message>
        <source>切换这个镜头的参考图</source>
        <translation>切換這個鏡頭的參考圖</translation>
    </message>
    <message>
        <source>关闭（Esc 也可以）</source>
        <translation>關閉（Esc 也可以）</translation>
    </message>
    <message>
        <source>全屏看图</source>
        <translation>全螢幕看圖</translation>
    </message>
    <message>
        <source>上一张 / 下一张</source>
        <translation>上一張 / 下一張</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>%lld 处未同步</source>
        <translation>%lld 處未同步</translation>
    </message>
    <message>
        <source>离线</source>
        <translation>離線</translation>
    </message>
    <message>
        <source>同步中</source>
        <translation>同步中</translation>
    </message>
    <message>
        <source>同步失败</source>
        <translation>同步失敗</translation>
    </message>
    <message>
        <source>%lld 处改动还没传到云端</source>
        <translation>%lld 處改動還沒傳到雲端</translation>
    </message>
    <message>
        <source>离线：%lld 处改动会在联网后自动同步</source>
        <translation>離線：%lld 處改動會在連網後自動同步</translation>
    </message>
    <message>
        <source>离线：改动会在联网后自动同步</source>
        <translation>離線：改動會在連網後自動同步</translation>
    </message>
    <message>
        <source>已同步到云端</source>
        <translation>已同步到雲端</translation>
    </message>
    <message>
        <source>正在同步…</source>
        <translation>正在同步…</translation>
    </message>
    <message>
        <source>%lld 处改动还没传到云端，会自动重试；也可以立即同步。</source>
        <translation>%lld 處改動還沒傳到雲端，會自動重試；也可以立即同步。</translation>
    </message>
    <message>
        <source>现在没有网络。%lld 处改动已保存在本机，联网后自动同步。</source>
        <translation>現在沒有網路。%lld 處改動已儲存在本機，連網後自動同步。</translation>
    </message>
    <message>
        <source>现在没有网络。改动会先保存在本机，联网后自动同步。</source>
        <translation>現在沒有網路。改動會先儲存在本機，連網後自動同步。</translation>
    </message>
    <message>
        <source>这个项目的改动都已保存到云端，其他设备和成员能看到最新内容。</source>
        <translation>這個專案的改動都已儲存到雲端，其他裝置和成員能看到最新內容。</translation>
    </message>
    <message>
        <source>正在把改动传到云端。</source>
        <translation>正在把改動傳到雲端。</translation>
    </message>
    <message>
        <source>有改动没能传到云端，可以立即同步重试。</source>
        <translation>有改動沒能傳到雲端，可以立即同步重試。</translation>
    </message>
    <message>
        <source>上次同步：%@</source>
        <translation>上次同步：%@</translation>
    </message>
    <message>
        <source>刚刚</source>
        <translation>剛剛</translation>
    </message>
    <message>
        <source>立即同步</source>
        <translation>立即同步</translation>
    </message>
    <message>
        <source>界面语言</source>
        <translation>介面語言</translation>
    </message>
    <message>
        <source>不改变项目内容。</source>
        <translation>不改變專案內容。</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>跟隨系統</translation>
    </message>
</context>
</TS>
