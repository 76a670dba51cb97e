<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>columns</name>
    <message>
        <source>景别</source>
        <translation>景別</translation>
    </message>
    <message>
        <source>运镜</source>
        <translation>運鏡</translation>
    </message>
    <message>
        <source>焦段</source>
        <translation>焦段</translation>
    </message>
    <message>
        <source>场景时段</source>
        <translation>場景時段</translation>
    </message>
    <message>
        <source>拍摄场景</source>
        <translation>拍攝場景</translation>
    </message>
    <message>
        <source>时长</source>
        <translation>時長</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>狀態</translation>
    </message>
    <message>
        <source>标签</source>
        <translation>標籤</translation>
    </message>
    <message>
        <source>台词</source>
        <translation>台詞</translation>
    </message>
    <message>
        <source>拍摄备注</source>
        <translation>拍攝備註</translation>
    </message>
    <message>
        <source>实拍记录</source>
        <translation>實拍記錄</translation>
    </message>
    <message>
        <source>镜号</source>
        <translation>鏡號</translation>
    </message>
    <message>
        <source>参考图</source>
        <translation>參考圖</translation>
    </message>
    <message>
        <source>画面内容</source>
        <translation>畫面內容</translation>
    </message>
    <message>
        <source>最近更新</source>
        <translation>最近更新</translation>
    </message>
    <message>
        <source>搜索镜头（画面/台词/景别…）</source>
        <translation>搜尋鏡頭（畫面/台詞/景別…）</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>全部</translation>
    </message>
    <message>
        <source>排序</source>
        <translation>排序</translation>
    </message>
    <message>
        <source>清除筛选</source>
        <translation>清除篩選</translation>
    </message>
    <message>
        <source>导出筛选结果（%lld 个镜头）</source>
        <translation>匯出篩選結果（%lld 個鏡頭）</translation>
    </message>
    <message>
        <source>导出筛选结果（先筛选）</source>
        <translation>匯出篩選結果（先篩選）</translation>
    </message>
    <message>
        <source>%lld / %lld</source>
        <translation>%lld / %lld</translation>
    </message>
    <message>
        <source>固定在左侧</source>
        <translation>固定在左側</translation>
    </message>
    <message>
        <source>其他列</source>
        <translation>其他欄</translation>
    </message>
    <message>
        <source>添加列</source>
        <translation>新增欄</translation>
    </message>
    <message>
        <source>添加列 · 已满 10 个</source>
        <translation>新增欄 · 已滿 10 個</translation>
    </message>
    <message>
        <source>文本列</source>
        <translation>文字欄</translation>
    </message>
    <message>
        <source>单选列</source>
        <translation>單選欄</translation>
    </message>
    <message>
        <source>镜号始终固定在最左</source>
        <translation>鏡號始終固定在最左</translation>
    </message>
    <message>
        <source>取消固定</source>
        <translation>取消固定</translation>
    </message>
    <message>
        <source>固定到左侧</source>
        <translation>固定到左側</translation>
    </message>
    <message>
        <source>拖动调整列顺序</source>
        <translation>拖動調整欄順序</translation>
    </message>
    <message>
        <source>给这个项目加一列，全队可见</source>
        <translation>給這個專案加一欄，全隊可見</translation>
    </message>
    <message>
        <source>最多 10 个自定义列</source>
        <translation>最多 10 個自訂欄</translation>
    </message>
    <message>
        <source>镜号列始终显示</source>
        <translation>鏡號欄始終顯示</translation>
    </message>
    <message>
        <source>已选 %lld 项</source>
        <translation>已選 %lld 項</translation>
    </message>
    <message>
        <source>批量设状态</source>
        <translation>批次設定狀態</translation>
    </message>
    <message>
        <source>移动</source>
        <translation>移動</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>複製</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>刪除</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>移到最前</source>
        <translation>移到最前</translation>
    </message>
    <message>
        <source>移到最后</source>
        <translation>移到最後</translation>
    </message>
    <message>
        <source>移到指定镜号之前…</source>
        <translation>移到指定鏡號之前…</translation>
    </message>
    <message>
        <source>复制到本项目</source>
        <translation>複製到本專案</translation>
    </message>
    <message>
        <source>复制到其他项目</source>
        <translation>複製到其他專案</translation>
    </message>
    <message>
        <source>未命名项目</source>
        <translation>未命名專案</translation>
    </message>
    <message>
        <source>没有可复制到的其他项目</source>
        <translation>沒有可複製到的其他專案</translation>
    </message>
    <message>
        <source>已复制 %lld 个镜头</source>
        <translation>已複製 %lld 個鏡頭</translation>
    </message>
    <message>
        <source>已复制 %lld 个镜头到「%@」</source>
        <translation>已複製 %lld 個鏡頭到「%@」</translation>
    </message>
    <message>
        <source>移到指定镜号之前</source>
        <translation>移到指定鏡號之前</translation>
    </message>
    <message>
        <source>镜号，如 5</source>
        <translation>鏡號，如 5</translation>
    </message>
    <message>
        <source>没有这个镜号</source>
        <translation>沒有這個鏡號</translation>
    </message>
    <message>
        <source>（%lld 个被筛选隐藏）</source>
        <translation>（%lld 個被篩選隱藏）</translation>
    </message>
    <message>
        <source>已将 %lld 个镜头设为「%@」</source>
        <translation>已將 %lld 個鏡頭設為「%@」</translation>
    </message>
    <message>
        <source>已修改 %lld 个镜头的标签</source>
        <translation>已修改 %lld 個鏡頭的標籤</translation>
    </message>
    <message>
        <source>已删除 %lld 个镜头</source>
        <translation>已刪除 %lld 個鏡頭</translation>
    </message>
    <message>
        <source>已移动 %lld 个镜头</source>
        <translation>已移動 %lld 個鏡頭</translation>
    </message>
    <message>
        <source>已选 %lld 个镜头</source>
        <translation>已選 %lld 個鏡頭</translation>
    </message>
    <message>
        <source>添加标签</source>
        <translation>新增標籤</translation>
    </message>
    <message>
        <source>移除标签</source>
        <translation>移除標籤</translation>
    </message>
    <message>
        <source>所选镜头还没有标签。</source>
        <translation>所選鏡頭還沒有標籤。</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>新增</translation>
    </message>
    <message>
        <source>移除</source>
        <translation>移除</translation>
    </message>
    <message>
        <source>表格列布局没有同步：%@</source>
        <translation>表格欄位配置沒有同步：%@</translation>
    </message>
</context>
</TS>
