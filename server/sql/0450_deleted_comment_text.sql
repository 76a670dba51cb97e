-- A deleted comment takes its text with it: the "shot.commented" event that
-- recorded it keeps who commented on which shot, but no longer the words
-- (metadata "comment"), so a comment removed by its author or by an editor
-- (a reported one, say) stops being read in the project's activity feed.
-- Its notifications and mentions already go with it (foreign keys).

create function app_private.forget_deleted_comment() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  update public.activity_events e
     set metadata = e.metadata - 'comment'
   where e.project_id = old.project_id
     and e.kind = 'shot.commented'
     and e.metadata ->> 'comment_id' = old.id::text
     and e.metadata ? 'comment';
  return null;
end;
$$;
revoke execute on function app_private.forget_deleted_comment() from public;

create trigger shot_comments_forget_text after delete on public.shot_comments
  for each row execute function app_private.forget_deleted_comment();

-- The comments deleted before now.
update public.activity_events e
   set metadata = e.metadata - 'comment'
 where e.kind = 'shot.commented'
   and e.metadata ? 'comment'
   and e.metadata ? 'comment_id'
   and not exists (select 1 from public.shot_comments c where c.id::text = e.metadata ->> 'comment_id');
